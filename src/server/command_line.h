// The command line: the option table, its parser, the value parsers and the
// usage text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "http/failure.h"
#include "server/server_settings.h"

namespace quillet::server {

// One option. Its kind, default and type word follow from its target field:
// an integer field makes a signed 64-bit option shown as "int", a boolean
// field a switch; the default is the field's value in a fresh ServerSettings.
struct OptionSpec {
    std::string_view name;  // without dashes; compared byte for byte
    std::variant<std::int64_t ServerSettings::*, bool ServerSettings::*> target;
    std::string_view usage;
};

// Reads a signed 64-bit integer: an optional sign, then "0x" or "0X" for
// hexadecimal, a leading "0" for octal, else decimal. Fails with
// "parse error" or "value out of range", whichever fault comes first.
Result<std::int64_t> parseIntegerValue(std::string_view text);

// Reads "1", "t", "T", "TRUE", "true", "True" as true and "0", "f", "F",
// "FALSE", "false", "False" as false; anything else fails with "parse error".
Result<bool> parseBooleanValue(std::string_view text);

// Appends the usage text for the program name to the error output: a title,
// then one entry per option in byte order of the names.
void printUsage(std::string& errorOutput, std::string_view programName);

// Parsing stopped for good: what goes to standard error and the exit status.
struct CommandLineExit {
    std::string errorOutput;  // the error line, if any, then the usage text
    int status = 2;
};

// Reads the options that follow the program name. Gives the settings, or for
// a faulty option or a help request the exact standard error text and exit
// status. Parsing ends at "--", at a lone "-" or at the first argument that is
// not an option; what follows is ignored.
std::variant<ServerSettings, CommandLineExit> parseOptions(std::string_view programName,
                                                           std::span<std::string const> arguments);

// parseOptions for the process: gives the settings, or writes the error
// output to standard error and ends the process with its status.
ServerSettings parseCommandLine(std::string_view programName,
                                std::span<std::string const> arguments);

}  // namespace quillet::server
