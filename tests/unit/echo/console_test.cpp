#include "echo/console.h"

#include <gtest/gtest.h>

namespace {

using quillet::echo::shouldUseColor;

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

}  // namespace
