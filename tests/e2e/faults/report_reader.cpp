#include "report_reader.h"

#include <regex>

#include <gtest/gtest.h>

namespace quillet::e2e {

namespace {

constexpr std::string_view banner = "\n============== REQUEST START ==============\n";
constexpr std::string_view rule = "===========================================\n";

// Takes one line (without its line feed) from the front of `text`.
std::optional<std::string_view> takeLine(std::string_view& text) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    auto line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace

std::vector<PrintedReport> readReports(std::string_view output, ExpectedBlocks const& expected) {
    static std::regex const address(R"((\d{1,3}(\.\d{1,3}){3}|\[[0-9a-f:.]+\]):\d+)");
    static std::regex const date(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))");
    std::vector<PrintedReport> reports;
    std::string_view text = output;
    while (!text.empty()) {
        PrintedReport report;
        auto context = [&] { return "report " + std::to_string(reports.size()) + " at byte " +
                                    std::to_string(output.size() - text.size()); };
        if (text.front() != '\n') {
            auto line = takeLine(text);
            if (!line) {
                ADD_FAILURE() << context() << ": a torn line: " << text.substr(0, 200);
                return reports;
            }
            report.failure = *line;
        }
        if (!takePrefix(text, banner)) {
            ADD_FAILURE() << context() << ": no banner: " << text.substr(0, 200);
            return reports;
        }
        auto from = takeLine(text);
        auto when = takeLine(text);
        if (!from || !from->starts_with("FROM:  ") ||
            !std::regex_match(from->begin() + 7, from->end(), address) || !when ||
            !when->starts_with("DATE:  ") || !std::regex_match(when->begin() + 7, when->end(), date) ||
            !takePrefix(text, rule)) {
            ADD_FAILURE() << context() << ": bad FROM, DATE or rule lines";
            return reports;
        }
        report.from = std::string(from->substr(7));
        if (!report.failure.empty()) {
            if (!takePrefix(text, "\n\n")) {
                ADD_FAILURE() << context() << ": a failed report must end after its empty head block";
                return reports;
            }
            reports.push_back(std::move(report));
            continue;
        }
        auto lineEnd = text.find("\r\n");
        if (lineEnd == std::string_view::npos || lineEnd > text.find('\n')) {
            ADD_FAILURE() << context() << ": no request line: " << text.substr(0, 200);
            return reports;
        }
        report.requestLine = std::string(text.substr(0, lineEnd));
        auto blocks = expected(report.requestLine);
        if (!blocks) {
            ADD_FAILURE() << context() << ": a request nobody sent: " << report.requestLine;
            return reports;
        }
        if (!takePrefix(text, *blocks)) {
            ADD_FAILURE() << context() << ": the blocks of " << report.requestLine
                          << " differ or are torn:\n" << text.substr(0, blocks->size() + 200);
            return reports;
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace quillet::e2e
