#include "echo/report.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "echo_test_support.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using quillet::echo::appendReport;
using quillet::echo::ReportFacts;
using quillet::echo::testing::joined;

std::string const preamble =
    "\n============== REQUEST START ==============\n"
    "FROM:  127.0.0.1:5000\n"
    "DATE:  2026-01-02T03:04:05Z\n"
    "===========================================\n";

std::string report(std::vector<std::string_view> const& dump, bool color,
                   std::optional<std::string_view> failure = {}) {
    std::vector<std::string_view> out;
    appendReport(out, {failure, dump, "127.0.0.1:5000", "2026-01-02T03:04:05Z"}, color);
    return joined(out);
}

// The dump splits at each CR LF CR LF: the head before the first is the green
// block, what follows up to the next is the yellow block. Each block ends in
// one line feed, its own or an added one; the lines inside keep their CR LF.
TEST(AppendReport, PrintsHeadAndBodySegmentsAsBlocks) {
    struct Case {
        char const* why;
        std::vector<std::string_view> dump;
        std::string blocks;  // what follows the rule line, colour off
    };
    Case const cases[] = {
        {"no body: an empty yellow block",
         {"GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
         "GET / HTTP/1.1\r\nHost: h\n\n\n"},
        {"only the body before its first CR LF CR LF",
         {"POST / HTTP/1.1\r\n\r\n", "ab\r\n\r\ncd\r\n\r\nef"},
         "POST / HTTP/1.1\n\nab\n"},
        {"a body that begins with CR LF CR LF",
         {"POST / HTTP/1.1\r\n\r\n", "\r\n\r\nrest"},
         "POST / HTTP/1.1\n\n\n"},
        {"a body ending in a line feed gets no second one",
         {"POST / HTTP/1.1\r\n\r\n", "line\n"},
         "POST / HTTP/1.1\n\nline\n"},
        {"a body ending in CR gets a line feed after it",
         {"POST / HTTP/1.1\r\n\r\n", "line\r"},
         "POST / HTTP/1.1\n\nline\r\n"},
        {"separators cut across pieces are still found",
         {"GET / HTTP/1.1\r\n\r", "\n", "body\r", "\n\r", "\nnot printed"},
         "GET / HTTP/1.1\n\nbody\n"},
        {"near misses are no separator",
         {"H\r\n\r\r\n\r\n", "a\r\n\r\rb\n\r\n\r"},
         "H\r\n\r\n\na\r\n\r\rb\n\r\n\r\n"},
        {"a chunked body up to its last chunk; percent signs and ESC pass unchanged",
         {"POST / HTTP/1.1\r\nX: 100%s\r\n\r\n", "5\r\n", "\x1b[31m", "\r\n", "0\r\n\r\n"},
         "POST / HTTP/1.1\r\nX: 100%s\n\n5\r\n\x1b[31m\r\n0\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(report(c.dump, false), preamble + c.blocks);
    }
}

// With colour, each block opens with its SGR code and the reset follows the
// block's closing line feed, even after a client's own sequences.
TEST(AppendReport, FramesBlocksInColorWhenOn) {
    EXPECT_EQ(report({"GET / HTTP/1.1\r\n\r\n"}, true),
              preamble + "\x1b[32mGET / HTTP/1.1\n\x1b[0m\n\x1b[33m\n\x1b[0m");
    EXPECT_EQ(report({"POST / HTTP/1.1\r\n\r\n", "\x1b[1mbold\n"}, true),
              preamble + "\x1b[32mPOST / HTTP/1.1\n\x1b[0m\n\x1b[33m\x1b[1mbold\n\x1b[0m");
}

// A failed dump: the failure line comes first, the green block is empty, and
// there is no yellow block.
TEST(AppendReport, ShowsAFailedDumpWithoutABodyBlock) {
    EXPECT_EQ(report({}, false, "unexpected EOF"sv), "unexpected EOF\n" + preamble + "\n\n");
    EXPECT_EQ(report({}, true, "unexpected EOF"sv),
              "unexpected EOF\n" + preamble + "\x1b[32m\n\x1b[0m\n");
}

// Where the dump is cut into pieces never changes the report: the same
// bytes whole, a byte at a time and cut at every position print alike.
TEST(AppendReport, IsTheSameWhereverTheDumpIsCut) {
    std::string_view const dumps[] = {
        "GET / HTTP/1.1\r\nHost: h\r\n\r\n",
        "POST / HTTP/1.1\r\n\r\n\r\r\n\n\r\n\r\r\n\r\nafter\r\n\r\n",
        "P\r\n\r\n\r\n\r\n\r\n\r\nx",
        "H\r\n\r\r\n\r\nbody\r\n\r",
    };
    for (auto dump : dumps) {
        SCOPED_TRACE(dump);
        for (bool color : {false, true}) {
            auto const whole = report({dump}, color);
            std::vector<std::string_view> bytes;
            for (std::size_t i = 0; i < dump.size(); ++i) bytes.push_back(dump.substr(i, 1));
            EXPECT_EQ(report(bytes, color), whole) << "a byte at a time";
            for (std::size_t cut = 0; cut <= dump.size(); ++cut) {
                EXPECT_EQ(report({dump.substr(0, cut), dump.substr(cut)}, color), whole) << cut;
            }
        }
    }
}

}  // namespace
