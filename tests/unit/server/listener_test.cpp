#include "server/listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace quillet::server;

// Temporary accept failures back off 5 ms, doubling, and stay at 1 s; the
// log writes each delay compactly.
TEST(AcceptBackoff, DoublesFromFiveMillisecondsUpToOneSecond) {
    char const* const expected[] = {"5ms",   "10ms",  "20ms",  "40ms", "80ms",
                                    "160ms", "320ms", "640ms", "1s",   "1s"};
    std::chrono::milliseconds delay = 0ms;
    for (auto const* text : expected) {
        delay = nextBackoff(delay);
        EXPECT_EQ(formatBackoff(delay), text);
    }
}

// Every worker's accept loop meets the same failures; each step of the
// back-off is logged once, every loop waits for the end of that step, and
// only a success from an attempt begun after the last failure starts the
// back-off over.
TEST(AcceptBackoff, LogsEachStepOnceForEveryLoop) {
    AcceptBackoff backoff;
    std::error_code const exhausted(EMFILE, asio::error::get_system_category());
    testing::internal::CaptureStderr();
    auto const beforeFailing = std::chrono::steady_clock::now();
    auto firstStep = backoff.failed(exhausted);
    EXPECT_EQ(backoff.failed(exhausted), firstStep);  // a second loop, within the step
    std::this_thread::sleep_until(firstStep);
    backoff.succeeded(beforeFailing);  // another loop's attempt, begun before the failure
    auto secondStep = backoff.failed(exhausted);
    EXPECT_GE(secondStep - firstStep, 10ms);
    std::this_thread::sleep_until(secondStep);
    backoff.succeeded(std::chrono::steady_clock::now());
    backoff.failed(exhausted);
    std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> delays;
    for (std::size_t at = log.find("retrying in "); at != std::string::npos;
         at = log.find("retrying in ", at + 1)) {
        delays.push_back(log.substr(at + 12, log.find('\n', at) - at - 12));
    }
    EXPECT_EQ(delays, (std::vector<std::string>{"5ms", "10ms", "5ms"})) << log;
    EXPECT_NE(log.find(" http: Accept error: Too many open files; retrying in 5ms\n"), std::string::npos);
}

// Running out of descriptors or memory passes; anything else ends serving.
TEST(AcceptBackoff, TemporaryFailuresAreThoseOfExhaustion) {
    for (int code : {EMFILE, ENFILE, ENOBUFS, ENOMEM}) {
        EXPECT_TRUE(isTemporaryAcceptFailure(std::error_code(code, asio::error::get_system_category())))
            << code;
    }
    for (int code : {EBADF, EINVAL, ENOTSOCK}) {
        EXPECT_FALSE(isTemporaryAcceptFailure(std::error_code(code, asio::error::get_system_category())))
            << code;
    }
}

// Ports outside 0..65535 are refused before any socket is made; the message
// carries the port as configured.
TEST(OpenListener, RefusesPortsOutsideTheRange) {
    asio::io_context context;
    struct Case {
        std::int64_t port;
        char const* message;
    };
    Case const cases[] = {
        {-1, "listen tcp: address -1: invalid port"},
        {65536, "listen tcp: address 65536: invalid port"},
        {INT64_MIN, "listen tcp: address -9223372036854775808: invalid port"},
    };
    for (auto const& c : cases) {
        auto listener = openListener(context, c.port);
        ASSERT_FALSE(listener);
        EXPECT_EQ(listener.failure().message, c.message);
    }
}

// A port that is taken fails at bind, with the system's words.
TEST(OpenListener, ReportsABoundPortWithTheSystemMessage) {
    asio::io_context context;
    auto first = openListener(context, 0);
    ASSERT_TRUE(first);
    auto port = first.value().local_endpoint().port();
    auto second = openListener(context, port);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.failure().message,
              "listen tcp :" + std::to_string(port) + ": bind: Address already in use");
}

// Every accepted connection sends keep-alive probes after 3 minutes of
// silence and every 3 minutes after that, and sends small segments at once,
// on IPv4 and IPv6 alike.
TEST(OpenListener, GivesAcceptedConnectionsKeepAliveProbesAndNoDelay) {
    asio::io_context context;
    auto listener = openListener(context, 0);
    ASSERT_TRUE(listener);
    auto port = listener.value().local_endpoint().port();
    for (auto address : {asio::ip::make_address("127.0.0.1"), asio::ip::make_address("::1")}) {
        SCOPED_TRACE(address.to_string());
        asio::ip::tcp::socket client(context);
        asio::error_code failure;
        client.connect({address, port}, failure);
        if (failure && address.is_v6()) continue;  // a machine without IPv6 loopback
        ASSERT_FALSE(failure) << failure.message();
        asio::ip::tcp::socket accepted = listener.value().accept();
        auto option = [&](int level, int name) {
            int value = 0;
            socklen_t size = sizeof value;
            ::getsockopt(accepted.native_handle(), level, name, &value, &size);
            return value;
        };
        EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 180);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 180);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    }
}

}  // namespace
