/*
 * Checks the command-line parsing of the server against tables of argument lists and the exact
 * text each outcome must produce. parseOptions turns the arguments after the program name into
 * either ServerSettings or a CommandLineExit that carries standard-error text and a status. Its
 * integer and boolean values come from parseIntegerValue and parseBooleanValue, whose failure
 * messages appear at the end of the option errors. printUsage writes the usage block that follows
 * every error and that a help request gets alone.
 */
#include "server/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quillet::server;
using namespace std::string_literals;
using namespace std::string_view_literals;

// Every error case and every help case ends with this block. The title says "quillet" only because
// the loop below passes that program name, so the printUsage test keeps only the lines after the
// title.
constexpr std::string_view usage =
    "Usage of quillet:\n"
    "  -port int\n"
    "    \tlistening on port (default 80)\n"
    "  -with-tls\n"
    "    \tusing TLS encrypt\n";

// One command line and what it comes to: the settings, or the text on
// standard error (always followed by exit status 2).
struct CommandLineCase {
    std::vector<std::string> arguments;
    // Port and withTLS are only checked when errorOutput is empty, so fails and helps leave them
    // at 0 and false.
    std::int64_t port = 80;
    bool withTLS = false;
    std::string errorOutput;  // empty when the server starts
};

// An empty errorOutput is what tells the loop to expect settings rather than an exit.
CommandLineCase serves(std::vector<std::string> arguments, std::int64_t port,
                       bool withTLS = false) {
    return {std::move(arguments), port, withTLS, ""};
}

CommandLineCase fails(std::vector<std::string> arguments, std::string const& line) {
    // The expected text is the message line, a newline, then the whole usage. For example, {"-x"}
    // must give "flag provided but not defined: -x\nUsage of quillet:\n  -port int\n...".
    return {std::move(arguments), 0, false, line + "\n" + std::string(usage)};
}

CommandLineCase helps(std::vector<std::string> arguments) {
    // A help request gives the usage with no message line before it, and the loop still expects
    // status 2.
    return {std::move(arguments), 0, false, std::string(usage)};
}

// Every form an option can take, where parsing stops, and each error with
// its exact line, the usage text after it, and status 2.
TEST(ParseOptions, GivesSettingsOrTheExactErrorOutput) {
    // A value of 100,000 zeros followed by 7 must still read as 7, so leading zeros must not count
    // toward overflow.
    auto const longZeros = std::string(100'000, '0');
    // An unknown name of 100,000 characters must be written back in full, with nothing cut off.
    auto const longName = std::string(100'000, 'p');
    CommandLineCase const cases[] = {
        serves({}, 80),
        // Integer values in every base and sign, attached or as the next argument.
        serves({"-port=0x50"}, 80),
        serves({"-port=0X50"}, 80),
        serves({"-port", "0x50"}, 80),
        serves({"-port=050"}, 40),
        serves({"-port=0"}, 0),
        serves({"-port=+81"}, 81),
        serves({"-port=-81"}, -81),
        serves({"-port", "-81"}, -81),
        serves({"-port=-9223372036854775808"}, std::numeric_limits<std::int64_t>::min()),
        serves({"-port=65536"}, 65536),  // the listener judges the range, not the parser
        serves({"-port=" + longZeros + "7"}, 7),
        serves({"--port", "81"}, 81),
        serves({"--port=81"}, 81),
        serves({"-port=81", "-port=82"}, 82),
        fails({"-port=08"}, R"(invalid value "08" for flag -port: parse error)"),
        fails({"-port=0x"}, R"(invalid value "0x" for flag -port: parse error)"),
        fails({"-port=0b1"}, R"(invalid value "0b1" for flag -port: parse error)"),
        fails({"-port=1_000"}, R"(invalid value "1_000" for flag -port: parse error)"),
        fails({"-port=1e3"}, R"(invalid value "1e3" for flag -port: parse error)"),
        fails({"-port="}, R"(invalid value "" for flag -port: parse error)"),
        fails({"-port==81"}, R"(invalid value "=81" for flag -port: parse error)"),
        fails({"-port", "abc"}, R"(invalid value "abc" for flag -port: parse error)"),
        fails({"-port", "-with-tls"}, R"(invalid value "-with-tls" for flag -port: parse error)"),
        fails({"-port", "8 0"}, R"(invalid value "8 0" for flag -port: parse error)"),
        fails({"-port=\xff\x01\"\\"},
              R"(invalid value "\xff\x01\"\\" for flag -port: parse error)"),
        fails({"-port=9223372036854775808"},
              R"(invalid value "9223372036854775808" for flag -port: value out of range)"),
        fails({"-port=-9223372036854775809"},
              R"(invalid value "-9223372036854775809" for flag -port: value out of range)"),
        fails({"-port=99999999999999999999x"},
              R"(invalid value "99999999999999999999x" for flag -port: value out of range)"),
        fails({"-port"}, "flag needs an argument: -port"),
        fails({"-with-tls", "--port"}, "flag needs an argument: -port"),
        // The switch: set alone, given a value only after "=".
        serves({"-with-tls"}, 80, true),
        serves({"--with-tls"}, 80, true),
        serves({"-with-tls=false"}, 80, false),
        serves({"-with-tls=0"}, 80, false),
        serves({"-with-tls=F"}, 80, false),
        serves({"-with-tls=TRUE"}, 80, true),
        serves({"-with-tls", "-with-tls=false"}, 80, false),
        serves({"-with-tls", "false", "-port", "81"}, 80, true),
        fails({"-with-tls=yes"}, R"(invalid boolean value "yes" for -with-tls: parse error)"),
        fails({"-with-tls=tRUE"}, R"(invalid boolean value "tRUE" for -with-tls: parse error)"),
        fails({"-with-tls="}, R"(invalid boolean value "" for -with-tls: parse error)"),
        fails({"--with-tls=a\nb"}, R"(invalid boolean value "a\nb" for -with-tls: parse error)"),
        // Where the options end.
        serves({"foo", "-port", "81"}, 80),
        serves({"-port", "81", "foo", "-with-tls"}, 81),
        serves({"--", "-port", "81"}, 80),
        serves({"-", "-port", "81"}, 80),
        serves({"", "-port", "81"}, 80),
        // Names that are not in the table; the name is written as given.
        fails({"-x"}, "flag provided but not defined: -x"),
        fails({"-Port"}, "flag provided but not defined: -Port"),
        fails({"--foo=bar"}, "flag provided but not defined: -foo"),
        fails({"-\xff=1"}, "flag provided but not defined: -\xff"),
        fails({"-" + longName}, "flag provided but not defined: -" + longName),
        fails({"-x", "-port"}, "flag provided but not defined: -x"),  // the first fault ends it
        fails({"-port=81", "-y", "-z"}, "flag provided but not defined: -y"),
        // Help requests, with or without a value: the usage text alone.
        helps({"-h"}),
        helps({"-help"}),
        helps({"--help"}),
        helps({"-help=1"}),
        helps({"-port", "81", "-h=no"}),
        // A name part that starts with a dash or "=".
        fails({"---port"}, "bad flag syntax: ---port"),
        fails({"-=81"}, "bad flag syntax: -=81"),
        fails({"--=81"}, "bad flag syntax: --=81"),
        fails({"-="}, "bad flag syntax: -="),
        fails({"---"}, "bad flag syntax: ---"),
    };
    for (auto const& c : cases) {
        std::string trace;
        // Each argument is cut to 40 characters, so the 100,000-character cases don't flood the
        // failure output. The brackets make an empty argument show as "[]".
        for (auto const& argument : c.arguments) trace += "[" + argument.substr(0, 40) + "]";
        SCOPED_TRACE(trace);
        // The program name "quillet" is the one in the usage title the cases expect.
        auto outcome = parseOptions("quillet", c.arguments);
        if (c.errorOutput.empty()) {
            // The outcome is a variant, and get_if gives null when it holds CommandLineExit
            // instead.
            auto const* settings = std::get_if<ServerSettings>(&outcome);
            // ASSERT ends the whole test at the first such case. The streamed error output shows
            // why the parser refused.
            ASSERT_NE(settings, nullptr) << std::get<CommandLineExit>(outcome).errorOutput;
            EXPECT_EQ(settings->port, c.port);
            EXPECT_EQ(settings->withTLS, c.withTLS);
        } else {
            auto const* exit = std::get_if<CommandLineExit>(&outcome);
            ASSERT_NE(exit, nullptr) << "the server would start";
            EXPECT_EQ(exit->errorOutput, c.errorOutput);
            // Errors and help requests alike must exit with status 2.
            EXPECT_EQ(exit->status, 2);
        }
    }
}

// The title carries the program name exactly as given, even when empty.
TEST(PrintUsage, TitlesTheUsageWithTheProgramName) {
    // An empty name, a path with a blank and backslashes, and a relative path must all appear
    // unchanged, with no quoting or trimming.
    for (std::string_view name : {"", "C:\\Program Files\\quillet.exe", "./quillet"}) {
        std::string output = "before\n";
        printUsage(output, name);
        // The "before\n" prefix must survive, so printUsage appends to the string it is given
        // rather than replacing it.
        EXPECT_EQ(output, "before\nUsage of " + std::string(name) + ":\n" +
                              std::string(usage.substr(usage.find('\n') + 1)));
    }
}

// Signs, bases and the 64-bit range; the first fault met gives the reason.
TEST(ParseIntegerValue, ReadsSignBaseAndRange) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string_view text;
        std::int64_t value;
        std::string_view failure;
    };
    // The octal rows have a leading 0 and then 21 sevens, which is 63 one bits and gives max. One
    // more leading 1 needs 64 bits and is out of range. "18446744073709551616" is 2^64, past even
    // the unsigned magnitude.
    Case const cases[] = {
        {"0", 0, ""},
        {"-0", 0, ""},
        {"+0", 0, ""},
        {"00", 0, ""},
        {"80", 80, ""},
        {"050", 40, ""},  // a leading zero means octal
        {"0x50", 80, ""},
        {"0XfF", 255, ""},
        {"-0x8000000000000000", min, ""},
        {"0x7fffffffffffffff", max, ""},
        {"9223372036854775807", max, ""},
        {"-9223372036854775808", min, ""},
        {"0777777777777777777777", max, ""},
        {"", 0, "parse error"},
        {"+", 0, "parse error"},
        {"-", 0, "parse error"},
        {"0x", 0, "parse error"},
        {"-0x", 0, "parse error"},
        {"08", 0, "parse error"},  // octal has no digit 8
        {"0o7", 0, "parse error"},
        {"0b1", 0, "parse error"},
        {"0xg", 0, "parse error"},
        {"+-1", 0, "parse error"},
        {"--1", 0, "parse error"},
        {"0x-1", 0, "parse error"},
        {" 1", 0, "parse error"},
        {"1 ", 0, "parse error"},
        {"1_000", 0, "parse error"},
        {"\xef\xbc\x91", 0, "parse error"},  // a full-width digit one
        {"9223372036854775808", 0, "value out of range"},
        {"-9223372036854775809", 0, "value out of range"},
        {"0xffffffffffffffff", 0, "value out of range"},
        {"01777777777777777777777", 0, "value out of range"},
        {"18446744073709551616", 0, "value out of range"},  // past the 64-bit magnitude
        {"18446744073709551616x", 0, "value out of range"},
        {"1x8446744073709551616", 0, "parse error"},
    };
    // The 2^64 row followed by "x" gives "value out of range", but moving the "x" to the second
    // place gives "parse error". Whichever fault the scan meets first decides the message.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = parseIntegerValue(c.text);
        // A true result means success, so it must agree with the expected failure text being
        // empty.
        ASSERT_EQ(bool(result), c.failure.empty());
        // value() is read only on success and failure() only on failure, which never touches the
        // other alternative.
        if (result)
            EXPECT_EQ(result.value(), c.value);
        else
            EXPECT_EQ(result.failure().message, c.failure);
    }
}

// Exactly twelve spellings are booleans; case variants beyond them are not.
TEST(ParseBooleanValue, AcceptsTheTwelveSpellingsOnly) {
    for (std::string_view text : {"1", "t", "T", "TRUE", "true", "True"}) {
        auto result = parseBooleanValue(text);
        ASSERT_TRUE(result) << text;
        EXPECT_TRUE(result.value()) << text;
    }
    for (std::string_view text : {"0", "f", "F", "FALSE", "false", "False"}) {
        auto result = parseBooleanValue(text);
        ASSERT_TRUE(result) << text;
        EXPECT_FALSE(result.value()) << text;
    }
    // The sv suffix keeps "\0" as a one-byte view holding a NUL. As a plain C string it would
    // shrink to the empty text already listed.
    for (std::string_view text :
         {""sv, "tRUE"sv, "yes"sv, "on"sv, "2"sv, "true "sv, " 1"sv, "\0"sv}) {
        auto result = parseBooleanValue(text);
        ASSERT_FALSE(result) << text;
        // Every rejection gives just "parse error". The option cases show parseOptions wrapping it
        // as "invalid boolean value ... for -with-tls: parse error".
        EXPECT_EQ(result.failure().message, "parse error");
    }
}

}  // namespace
