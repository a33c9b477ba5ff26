#include "server/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "echo/quote_text.h"

namespace quillet::server {

namespace {

// The options, in the order they were defined; the usage text sorts them.
constexpr OptionSpec options[] = {
    {"port", &ServerSettings::port, "listening on port"},
    {"with-tls", &ServerSettings::withTLS, "using TLS encrypt"},
};

Failure parseError() {
    return Failure{"parse error"};
}
Failure outOfRange() {
    return Failure{"value out of range"};
}

// The value of a digit in any base up to 36; 36 for a character that is no
// digit at all, which fails every base.
unsigned digitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
    return 36;
}

// What the usage entry of an option shows besides its name and usage text.
struct OptionDescription {
    std::string_view typeWord;  // empty for a switch
    std::string defaultText;
    std::string_view zeroText;  // the default text of the kind's zero value
};

OptionDescription describe(OptionSpec const& option) {
    ServerSettings const defaults;
    if (auto field = std::get_if<bool ServerSettings::*>(&option.target)) {
        return {"", defaults.**field ? "true" : "false", "false"};
    }
    auto field = std::get<std::int64_t ServerSettings::*>(option.target);
    return {"int", std::to_string(defaults.*field), "0"};
}

OptionSpec const* findOption(std::string_view name) {
    auto found = std::find_if(std::begin(options), std::end(options),
                              [&](OptionSpec const& option) { return option.name == name; });
    return found == std::end(options) ? nullptr : found;
}

// The end of a parse that went wrong, or a help request (no message): the
// message line, then the usage text.
CommandLineExit stopParsing(std::string_view programName, std::string_view message) {
    CommandLineExit exit;
    if (!message.empty()) {
        exit.errorOutput = message;
        exit.errorOutput += '\n';
    }
    printUsage(exit.errorOutput, programName);
    return exit;
}

}  // namespace

Result<std::int64_t> parseIntegerValue(std::string_view text) {
    if (text.empty()) return parseError();
    bool negative = text.front() == '-';
    if (negative || text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty()) return parseError();
    }
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
        if (text.empty()) return parseError();
    } else if (text[0] == '0') {
        base = 8;  // the zero itself is dropped, so "0" alone reads as zero
        text.remove_prefix(1);
    }

    constexpr auto maximum = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t magnitude = 0;
    for (char c : text) {
        unsigned digit = digitValue(c);
        if (digit >= base) return parseError();
        // Overflow is reported as soon as it happens, even when a bad
        // character follows.
        if (magnitude > (maximum - digit) / base) return outOfRange();
        magnitude = magnitude * base + digit;
    }
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > largest + (negative ? 1 : 0)) return outOfRange();
    // Conversion to a signed type wraps, so 0 - 2^63 becomes INT64_MIN.
    return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

Result<bool> parseBooleanValue(std::string_view text) {
    constexpr std::string_view trueTexts[] = {"1", "t", "T", "TRUE", "true", "True"};
    constexpr std::string_view falseTexts[] = {"0", "f", "F", "FALSE", "false", "False"};
    if (std::find(std::begin(trueTexts), std::end(trueTexts), text) != std::end(trueTexts)) {
        return true;
    }
    if (std::find(std::begin(falseTexts), std::end(falseTexts), text) != std::end(falseTexts)) {
        return false;
    }
    return parseError();
}

void printUsage(std::string& errorOutput, std::string_view programName) {
    errorOutput += "Usage of ";
    errorOutput += programName;
    errorOutput += ":\n";
    std::vector<OptionSpec> sorted(std::begin(options), std::end(options));
    // string_view compares as unsigned bytes: byte order of the names.
    std::sort(sorted.begin(), sorted.end(),
              [](OptionSpec const& a, OptionSpec const& b) { return a.name < b.name; });
    for (auto const& option : sorted) {
        auto description = describe(option);
        errorOutput += "  -";
        errorOutput += option.name;
        if (!description.typeWord.empty()) {
            errorOutput += ' ';
            errorOutput += description.typeWord;
        }
        errorOutput += "\n    \t";
        errorOutput += option.usage;
        if (description.defaultText != description.zeroText) {
            errorOutput += " (default " + description.defaultText + ")";
        }
        errorOutput += '\n';
    }
}

std::variant<ServerSettings, CommandLineExit> parseOptions(std::string_view programName,
                                                           std::span<std::string const> arguments) {
    ServerSettings settings;
    auto stop = [&](std::string_view message) { return stopParsing(programName, message); };
    std::size_t next = 0;
    while (next < arguments.size()) {
        std::string_view argument = arguments[next];
        if (argument.size() < 2 || argument[0] != '-' || argument == "--") break;
        std::string_view namePart = argument.substr(argument[1] == '-' ? 2 : 1);
        if (namePart[0] == '-' || namePart[0] == '=') {
            return stop("bad flag syntax: " + std::string(argument));
        }
        ++next;

        std::string_view name = namePart;
        std::optional<std::string_view> value;
        if (auto equals = namePart.find('='); equals != std::string_view::npos) {
            name = namePart.substr(0, equals);
            value = namePart.substr(equals + 1);
        }
        OptionSpec const* option = findOption(name);
        if (option == nullptr) {
            if (name == "help" || name == "h") return stop("");
            return stop("flag provided but not defined: -" + std::string(name));
        }

        // A switch never takes the next argument as its value.
        if (auto field = std::get_if<bool ServerSettings::*>(&option->target)) {
            if (!value) {
                settings.** field = true;
                continue;
            }
            auto parsed = parseBooleanValue(*value);
            if (!parsed) {
                return stop("invalid boolean value " + echo::quoteText(*value) + " for -" +
                            std::string(name) + ": " + parsed.failure().message);
            }
            settings.** field = parsed.value();
            continue;
        }

        // An integer without "=" takes the next argument, whatever it looks like.
        if (!value) {
            if (next == arguments.size())
                return stop("flag needs an argument: -" + std::string(name));
            value = arguments[next++];
        }
        auto parsed = parseIntegerValue(*value);
        if (!parsed) {
            return stop("invalid value " + echo::quoteText(*value) + " for flag -" +
                        std::string(name) + ": " + parsed.failure().message);
        }
        settings.*std::get<std::int64_t ServerSettings::*>(option->target) = parsed.value();
    }
    return settings;
}

ServerSettings parseCommandLine(std::string_view programName,
                                std::span<std::string const> arguments) {
    auto outcome = parseOptions(programName, arguments);
    if (auto settings = std::get_if<ServerSettings>(&outcome)) return *settings;
    auto const& exit = std::get<CommandLineExit>(outcome);
    // Standard error may be closed; the exit status stays the same.
    std::fwrite(exit.errorOutput.data(), 1, exit.errorOutput.size(), stderr);
    std::fflush(stderr);
    std::_Exit(exit.status);
}

}  // namespace quillet::server
