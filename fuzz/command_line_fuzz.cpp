// Any command line: the split reads back through quoting, and the options
// end in settings or in status 2 with one known message and the usage text.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/command_line.h"
#include "server/split_command_line.h"

namespace {

using namespace quillet::server;

// Aborts rather than returning, so the fuzzer keeps the input as a crash and the broken property
// is printed on standard error.
[[noreturn]] void fail(char const* why) {
    std::fprintf(stderr, "property broken: %s\n", why);
    std::abort();
}

// Writes one argument so that a Windows program reads it back unchanged:
// quoted, with backslashes doubled where a quote follows them.
std::string quoteArgument(std::string_view argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A run of n backslashes before a quote becomes 2n+1, so the quote itself is escaped;
        // before any other character the run goes out unchanged.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // A trailing run is doubled because the closing quote follows it.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

void checkSplitReadsBack(std::vector<std::string> const& arguments) {
    std::string joined;
    // Each quoted argument is followed by a space, the last one included. The split must give back
    // exactly the original list.
    for (auto const& argument : arguments) joined += quoteArgument(argument) + " ";
    if (splitCommandLine(joined) != arguments) fail("quoted arguments split differently");
}

void checkOptions(std::vector<std::string> const& arguments) {
    // The first element is taken as the program name, so an empty split leaves nothing to parse.
    if (arguments.empty()) return;
    std::string_view programName = arguments.front();
    auto outcome = parseOptions(programName, std::span(arguments).subspan(1));
    auto const* exit = std::get_if<CommandLineExit>(&outcome);
    // Any outcome other than a CommandLineExit, that is settings, passes without further checks.
    if (exit == nullptr) return;
    if (exit->status != 2) fail("exit status is not 2");
    std::string usage;
    printUsage(usage, programName);
    std::string_view output = exit->errorOutput;
    if (!output.ends_with(usage)) fail("error output does not end in the usage text");
    // The message is whatever comes before the usage text printed for the same program name.
    std::string_view message = output.substr(0, output.size() - usage.size());
    // Usage text alone, with no message before it, is accepted.
    if (message.empty()) return;
    // A message must start with one of these and end in a newline. The missing-argument text is
    // matched whole, so only -port may lack its argument.
    constexpr std::string_view prefixes[] = {
        "bad flag syntax: -", "flag provided but not defined: -", "flag needs an argument: -port\n",
        "invalid value \"", "invalid boolean value \""};
    for (auto prefix : prefixes) {
        if (message.starts_with(prefix) && message.ends_with('\n')) return;
    }
    fail("unknown message");
}

// Plain decimal texts must read as the standard library reads them.
void checkDecimal(std::string_view text) {
    // Only an optional sign followed by digits with no leading zero is compared. For example,
    // "+12" and "-7" are checked, while "012", "" and "1e3" are skipped.
    std::string_view magnitude = text;
    if (magnitude.starts_with('+') || magnitude.starts_with('-')) magnitude.remove_prefix(1);
    if (magnitude.empty() || magnitude[0] == '0' ||
        magnitude.find_first_not_of("0123456789") != std::string_view::npos) {
        return;
    }
    // std::from_chars takes a leading minus for integers but not a plus, so a plus sign is dropped
    // and a minus kept.
    std::string_view signedText = text.starts_with('-') ? text : magnitude;
    std::int64_t expected = 0;
    auto read = std::from_chars(signedText.data(), signedText.data() + signedText.size(), expected);
    auto result = parseIntegerValue(text);
    // A magnitude beyond int64, such as 9223372036854775808, must be refused with exactly this
    // message.
    if (read.ec == std::errc::result_out_of_range) {
        if (result || result.failure().message != "value out of range") fail("range differs");
        return;
    }
    if (!result || result.value() != expected) fail("decimal value differs");
}

}  // namespace

// The same bytes serve both as a command line to split and as a decimal text.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto arguments = splitCommandLine(input);
    checkSplitReadsBack(arguments);
    checkOptions(arguments);
    checkDecimal(input);
    return 0;
}
