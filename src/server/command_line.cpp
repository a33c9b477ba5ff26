#include "server/command_line.h"

namespace quillet::server {

// Placeholder until the option parser lands: the defaults.
ServerSettings parseCommandLine(std::string_view, std::span<std::string const>) { return {}; }

}  // namespace quillet::server
