/*
 * Checks that splitCommandLine turns one command-line string into an argument list the way Windows
 * programs read it. Each row gives the raw line, the arguments expected and a reason that labels
 * any failure.
 */
#include "server/split_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using quillet::server::splitCommandLine;

// Blanks, tabs, double quotes and backslashes as Windows programs read them.
TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
    struct Case {
        std::string_view commandLine;
        std::vector<std::string> arguments;
        char const* why;
    };
    // Backslashes are special only before a quote. An even number 2n gives n backslashes and the
    // quote opens or closes a stretch, while an odd number 2n+1 gives n backslashes and a literal
    // quote. So a\\\\"b c" gives a\\b c as one argument.
    Case const cases[] = {
        {R"(quillet.exe -port 81)", {"quillet.exe", "-port", "81"}, "plain words"},
        {" \tq\t\t-port  81 \t", {"q", "-port", "81"}, "runs of blanks and tabs"},
        {"", {}, "nothing at all"},
        {" \t ", {}, "blanks only"},
        {R"("C:\Program Files\quillet.exe" -h)",
         {R"(C:\Program Files\quillet.exe)", "-h"},
         "a quoted program name with a blank and backslashes"},
        {R"(q "-port=81")", {"q", "-port=81"}, "a quoted option"},
        {R"(q -port" "8"1")", {"q", "-port 81"}, "quotes inside an argument"},
        {"q \"a\tb\"", {"q", "a\tb"}, "a tab inside quotes"},
        {R"(q "" b)", {"q", "", "b"}, "an empty argument"},
        {R"(q "")", {"q", ""}, "an empty argument at the end"},
        {R"(q "open stretch)", {"q", "open stretch"}, "a stretch left open"},
        {R"(q \")", {"q", "\""}, "an escaped quote"},
        {R"(q a\\\"b)", {"q", R"(a\"b)"}, "three backslashes: one, and a literal quote"},
        {R"(q a\\\\"b c")", {"q", R"(a\\b c)"}, "four backslashes: two, and the quote opens"},
        {R"(q a\b\\c)", {"q", R"(a\b\\c)"}, "backslashes without a quote are literal"},
        {R"(q a\\ b\\)", {"q", R"(a\\)", R"(b\\)"}, "backslashes before a blank or the end"},
        {R"(q "a""b")", {"q", R"(a"b)"}, "a doubled quote inside a stretch closes it"},
        {R"(q "a""b c")", {"q", R"(a"b)", "c"}, "...so the blank after it splits"},
        {R"(q """")", {"q", "\""}, "four quotes"},
        {R"(q a""b)", {"q", "ab"}, "a doubled quote outside a stretch is an empty one"},
        {R"(q "\"")", {"q", "\""}, "an escaped quote inside a stretch"},
        {"q \xc3\xa9\xff", {"q", "\xc3\xa9\xff"}, "other bytes pass unchanged"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The raw command line is streamed along with the reason, so a failing row shows both its
        // input and what it tests.
        EXPECT_EQ(splitCommandLine(c.commandLine), c.arguments) << c.commandLine;
    }
}

}  // namespace
