#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/server_process.h"

namespace {

using namespace quillet::e2e;
using ::testing::MatchesRegex;

// A log line as the standard logger writes it: local date and time, a space,
// the message and a line feed.
::testing::Matcher<std::string> logLine(std::string const& message) {
    return MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + message + "\n");
}

// The server announces itself, accepts on IPv4 and IPv6 loopback, and an
// interrupt ends it with status 2 and nothing more on either stream.
TEST(Startup, AnnouncesServesAndEndsOnInterrupt) {
    ServerProcess server;
    RawConnection v4(server.port());
    EXPECT_TRUE(v4.isConnected());
    if (access("/proc/net/if_inet6", F_OK) == 0) {
        RawConnection v6(server.port(), "::1");
        EXPECT_TRUE(v6.isConnected());
    }
    EXPECT_EQ(server.interrupt(), 2);
    EXPECT_EQ(server.stdoutText(), startupLine(server.port()));
    EXPECT_EQ(server.stderrText(), "");
}

// Port 0 lets the system choose; the start-up line still shows 0.
TEST(Startup, PortZeroIsAnnouncedAsConfigured) {
    ServerProcess server({.arguments = {"-port", "0"}});
    EXPECT_EQ(server.waitForExit(std::chrono::milliseconds(300)), std::nullopt) << "it serves";
    EXPECT_EQ(server.stdoutText(), startupLine(0));
    EXPECT_EQ(server.interrupt(), 2);
    EXPECT_EQ(server.stderrText(), "");
}

// A port outside 0..65535 is refused by the listener: the start-up line
// first, then one fatal log line, exit status 1.
TEST(Startup, RefusesPortsOutOfRangeAfterAnnouncing) {
    for (std::string port : {"-1", "65536", "-9223372036854775808"}) {
        SCOPED_TRACE(port);
        ServerProcess server({.arguments = {"-port", port}});
        EXPECT_EQ(server.waitForExit(), 1);
        EXPECT_EQ(server.stdoutText(), startupLine(std::stoll(port)));
        EXPECT_THAT(server.stderrText(), logLine("listen tcp: address " + port + ": invalid port"));
    }
}

// A port that another socket holds ends the server through the bind failure.
TEST(Startup, EndsWhenThePortIsTaken) {
    int holder = ::socket(AF_INET6, SOCK_STREAM, 0);
    int off = 0;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    std::string port = std::to_string(ntohs(address.sin6_port));

    ServerProcess server({.arguments = {"-port", port}});
    EXPECT_EQ(server.waitForExit(), 1);
    EXPECT_EQ(server.stdoutText(), startupLine(std::stoll(port)));
    EXPECT_THAT(server.stderrText(),
                logLine("listen tcp :" + port + ": bind: Address already in use"));
    ::close(holder);
}

// TLS mode announces https and opens the listener before it fails; a bad
// port is therefore what a TLS start-up reports first.
TEST(Startup, TlsModeFailsOnlyAfterTheListenerOpens) {
    struct Case {
        std::vector<std::string> arguments;
        long long port;
        std::string message;
    };
    int port = freePort();
    Case const cases[] = {
        {{"-port", std::to_string(port), "-with-tls"}, port,
         "TLS mode is not available in this build"},
        {{"-with-tls=1", "-port=-1"}, -1, "listen tcp: address -1: invalid port"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        ServerProcess server({.arguments = c.arguments});
        EXPECT_EQ(server.waitForExit(), 1);
        EXPECT_EQ(server.stdoutText(), startupLine(c.port, "https"));
        EXPECT_THAT(server.stderrText(), logLine(c.message));
    }
}

}  // namespace
