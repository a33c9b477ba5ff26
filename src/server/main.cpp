/*
 * Sets up signal handling and the colour choice, parses the arguments after the program name, then
 * serves with those settings.
 */
#include <string>
#include <vector>

#include "echo/console.h"
#include "server/command_line.h"
#include "server/startup.h"

int main(int argc, char** argv) {
    using namespace quillet;
    server::installSignalHandlers();
    echo::decideColor();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto settings = server::parseCommandLine(argc > 0 ? argv[0] : "", arguments);
    server::runServer(settings);
}
