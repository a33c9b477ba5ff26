// Start-up after the command line: the start-up line, the listener, serving.
#pragma once

#include <string>

#include "server/server_settings.h"

namespace quillet::server {

// "quillet Server is listening on port 80 using http" and a line feed; it
// names the configured port, even 0, and "https" in TLS mode.
std::string startupLine(ServerSettings const& settings);

// Ends SIGINT with exit status 2 at once and without output, and keeps a
// closed standard output or error from killing the process.
void installSignalHandlers();

// Registers the handler, prints the start-up line, opens the listener and
// serves until the listener fails; then logs the failure and exits with 1.
[[noreturn]] void runServer(ServerSettings const& settings);

}  // namespace quillet::server
