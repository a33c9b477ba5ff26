#include "echo/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "echo_test_support.h"

namespace {

using quillet::echo::shouldUseColor;
using quillet::echo::writeOutput;
using quillet::echo::testing::CapturedStdout;

// Colour needs a terminal, and TERM=dumb switches it off only when it is
// exactly that word.
TEST(ShouldUseColor, NeedsATerminalAndATermOtherThanDumb) {
    struct Case {
        bool terminal;
        char const* term;
        bool color;
    };
    Case const cases[] = {
        {true, nullptr, true},   {true, "xterm-256color", true}, {true, "", true},
        {true, "dumb", false},   {true, "DUMB", true},           {true, "dumb ", true},
        {false, nullptr, false}, {false, "xterm", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.term == nullptr ? "(unset)" : c.term);
        EXPECT_EQ(shouldUseColor(c.terminal, c.term), c.color);
    }
}

// More pieces than one writev takes, long ones and short ones that are
// gathered into runs, and more bytes than a pipe holds, so that writes come
// back short: every byte still arrives once, in order.
TEST(WriteOutput, WritesAnyNumberOfPiecesWhole) {
    std::vector<std::string> texts;
    for (int i = 0; i < 6000; ++i) {
        auto size = static_cast<std::size_t>(i % 3 == 0 ? 200 + i % 300 : i % 20);
        std::string filler(size, static_cast<char>('a' + i % 26));
        texts.push_back(filler + std::to_string(i));
    }
    std::vector<std::string_view> pieces(texts.begin(), texts.end());
    pieces.insert(pieces.begin() + 3001, {"", std::string_view()});
    std::string expected;
    for (auto const& text : texts) expected += text;

    CapturedStdout output;
    writeOutput(pieces);
    EXPECT_EQ(output.stop(), expected);
}

}  // namespace
