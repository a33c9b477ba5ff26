#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace {

using namespace quillet::e2e;

std::string const usage =
    "Usage of quillet:\n"
    "  -port int\n"
    "    \tlistening on port (default 80)\n"
    "  -with-tls\n"
    "    \tusing TLS encrypt\n";

// Waits until the server accepts on the port, or ends, or 5 s pass.
bool acceptsSoon(ServerProcess& server, int port) {
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (acceptsOn(port)) return true;
        if (server.waitForExit(20ms)) return false;
    }
    return false;
}

// A faulty command line or a help request ends the real process before the
// start-up line: exactly the error line and the usage text on standard
// error, status 2.
TEST(CommandLine, EndsOnErrorsAndHelpWithUsageAndStatusTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string errorLine;  // empty for a help request
    };
    Case const cases[] = {
        {{"-h"}, ""},
        {{"--help"}, ""},
        {{"-port", "8080", "-help=1"}, ""},
        {{"-x"}, "flag provided but not defined: -x"},
        {{"-port", "abc"}, R"(invalid value "abc" for flag -port: parse error)"},
        {{"-port=\xff"}, R"(invalid value "\xff" for flag -port: parse error)"},
        {{"-port=9223372036854775808"},
         R"(invalid value "9223372036854775808" for flag -port: value out of range)"},
        {{"-port"}, "flag needs an argument: -port"},
        {{"-with-tls=yes"}, R"(invalid boolean value "yes" for -with-tls: parse error)"},
        {{"---port"}, "bad flag syntax: ---port"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ServerProcess server({.arguments = c.arguments, .programName = "quillet"});
        EXPECT_EQ(server.waitForExit(), 2);
        EXPECT_EQ(server.stdoutText(), "");
        EXPECT_EQ(server.stderrText(), (c.errorLine.empty() ? "" : c.errorLine + "\n") + usage);
    }
}

// The port reaches the listener in every accepted form, and options end
// where the command line says.
TEST(CommandLine, ServesOnThePortGivenInAnyForm) {
    int port = freePort();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(port));
    std::string const decimal = std::to_string(port);
    std::vector<std::string> const commandLines[] = {
        {"-port=" + decimal},
        {"--port", decimal},
        {"-port", hex},
        {"-port", decimal, "-with-tls=false"},
        {"-port", decimal, "--", "-with-tls"},
        {"-port", decimal, "serve", "-with-tls"},
    };
    for (auto const& arguments : commandLines) {
        SCOPED_TRACE(arguments.back());
        ServerProcess server({.arguments = arguments});
        EXPECT_TRUE(acceptsSoon(server, port)) << server.stderrText();
        EXPECT_EQ(server.interrupt(), 2);
        EXPECT_EQ(server.stdoutText(), startupLine(port));
        EXPECT_EQ(server.stderrText(), "");
    }
}

}  // namespace
