// The command line: the option table, its parser and the usage text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "server/server_settings.h"

namespace quillet::server {

// Reads the options that follow the program name into settings. On a faulty
// option or a help request it writes the error and the usage text to
// standard error and ends the process with exit status 2.
ServerSettings parseCommandLine(std::string_view programName, std::span<std::string const> arguments);

}  // namespace quillet::server
