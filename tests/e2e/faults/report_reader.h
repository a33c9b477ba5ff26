// Reads a server's standard output (colour off) back as a sequence of whole reports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::e2e {

struct PrintedReport {
    std::string failure;      // the failure line, without its line feed; empty when the body was read
    std::string from;         // the text after "FROM:  "
    std::string requestLine;  // the head block's first line; empty for a failed report
};

// Gives the exact blocks (head block, empty line, body block) that the
// report of a request with this request line must hold, or nothing when the
// test sent no such request.
using ExpectedBlocks = std::function<std::optional<std::string>(std::string_view requestLine)>;

// Splits `output` (the start-up line already removed) into reports and
// checks each whole: optional failure line, banner, FROM, DATE, rule, then
// either the exact blocks of its request or, after a failure, the empty head
// block and the empty line alone. Any byte that belongs to no whole report
// is a test failure, so interleaved or torn reports are caught.
std::vector<PrintedReport> readReports(std::string_view output, ExpectedBlocks const& expected);

}  // namespace quillet::e2e
