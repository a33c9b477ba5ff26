#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "report_reader.h"
#include "support/server_process.h"

namespace {

using namespace quillet::e2e;
using namespace std::string_literals;
using ::testing::HasSubstr;

std::string getRequest(std::string const& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: fault\r\n\r\n";
}

std::string refusal(std::string const& publicText) {
    return "HTTP/1.1 " + publicText +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + publicText;
}

// With too few descriptors accepting backs off, doubling the delay, and
// logs each step once however many workers accept; once connections close,
// the server serves again.
TEST(Faults, DescriptorExhaustionIsLoggedAndOutlived) {
    ServerProcess server({.openFileLimit = 40});
    // The connection that saw the server start is closed by the server in its
    // own time; closed during the exhaustion, it would free a descriptor, a
    // real recovery that starts the back-off over.
    for (int settled = -1, tries = 0; tries < 40; ++tries) {
        int now = server.openDescriptors();
        if (now == settled) break;
        settled = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 60; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
    auto log = server.waitForStderr([](std::string const& text) {
        return text.find("retrying in 20ms\n") != std::string::npos;
    });
    EXPECT_THAT(log, HasSubstr(" http: Accept error: Too many open files; retrying in 5ms\n"));
    std::vector<std::string> delays;
    for (auto at = log.find("retrying in "); at != std::string::npos && delays.size() < 3;
         at = log.find("retrying in ", at + 1)) {
        delays.push_back(log.substr(at + 12, log.find('\n', at) - at - 12));
    }
    EXPECT_EQ(delays, (std::vector<std::string>{"5ms", "10ms", "20ms"})) << log;
    held.clear();

    RawConnection later(server.port());
    later.send(getRequest("/after"));
    EXPECT_EQ(maskDate(later.readReply()), echoReply("\"/after\""));
}

// Standard output closed by its reader (as with `quillet | head -n 1`):
// the reports fail to print, and the server goes on answering.
TEST(Faults, ServesOnAfterStandardOutputIsClosed) {
    ServerProcess server({.outputPipe = true});
    EXPECT_EQ(server.readFirstLineAndClosePipe(), startupLine(server.port()));
    RawConnection client(server.port());
    for (int n = 0; n < 20; ++n) {
        std::string const path = "/unread/" + std::to_string(n);
        client.send(getRequest(path));
        ASSERT_EQ(maskDate(client.readReply()), echoReply("\"" + path + "\""));
    }
    EXPECT_EQ(server.waitForExit(std::chrono::milliseconds(0)), std::nullopt);
    EXPECT_EQ(server.stderrText(), "");
}

// Ten thousand connections, one after another: descriptors come back to
// where they were and resident memory stays near its level after warm-up.
TEST(Faults, SequentialConnectionsLeaveNothingBehind) {
    // The sanitizer's quarantine would hold freed memory back on purpose.
    ServerProcess server({.environment = {{"ASAN_OPTIONS", "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}}});
    auto oneConnection = [&](int n) {
        RawConnection client(server.port());
        client.send(getRequest("/seq/" + std::to_string(n)));
        return client.readReply();
    };
    for (int n = 0; n < 500; ++n) oneConnection(n);
    // The server closes a connection a moment after the client saw its
    // reply: count once the number has held still for 100 ms.
    auto settled = [&] {
        int count = server.openDescriptors();
        for (int still = 0, polls = 0; still < 5 && polls < 200; ++polls) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int now = server.openDescriptors();
            still = now == count ? still + 1 : 0;
            count = now;
        }
        return count;
    };
    int const descriptors = settled();
    long const residentKiB = server.statusKiB("VmRSS");
    for (int n = 0; n < 10000; ++n) {
        std::string const path = "/seq/" + std::to_string(n);
        ASSERT_EQ(maskDate(oneConnection(n)), echoReply("\"" + path + "\"")) << path;
    }
    EXPECT_EQ(settled(), descriptors);
    EXPECT_LT(server.statusKiB("VmRSS") - residentKiB, 16 * 1024) << "KiB grown over 10,000 connections";
}

// Bytes no client should send, in every part of a request: each gets its
// exact refusal, or its exact report and reply, and nothing else.
TEST(Faults, HostileBytesGetExactRefusalsOrExactReports) {
    std::string const hugeValue(1'000'000, 'v');
    std::string manyFields;
    std::map<std::string, std::string> sorted;
    for (int i = 0; i < 3000; ++i) {
        manyFields += "x-f" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
        sorted["X-F" + std::to_string(i)] = std::to_string(i);
    }
    std::string manyBlock = "GET /many HTTP/1.1\r\nHost: fault";
    for (auto const& [name, value] : sorted) manyBlock += "\r\n" + name + ": " + value;
    manyBlock += "\n\n\n";
    std::string const escBody = "\x1b[31mred\x1b[0m \xff\xfe %s %n";

    struct Case {
        std::string name;
        std::string request;
        std::string reply;   // masked Date
        std::string blocks;  // the report's blocks; empty when nothing may be printed
    };
    Case const cases[] = {
        {"NUL in a field value", "GET / HTTP/1.1\r\nHost: fault\r\nX-A: a\0b\r\n\r\n"s,
         refusal("400 Bad Request: invalid header value"), ""},
        {"ESC in a field value", "GET / HTTP/1.1\r\nHost: fault\r\nX-A: \x1b[2J\r\n\r\n",
         refusal("400 Bad Request: invalid header value"), ""},
        {"a space inside a field name", "GET / HTTP/1.1\r\nHost: fault\r\nX A: b\r\n\r\n",
         refusal("400 Bad Request: invalid header name"), ""},
        {"invalid UTF-8 in a value and the path", "GET /%ff\xfe HTTP/1.1\r\nHost: fault\r\nX-A: \xc3\x28\r\n\r\n",
         echoReply("\"/\\xff\\xfe\""), "GET /%ff\xfe HTTP/1.1\r\nHost: fault\r\nX-A: \xc3\x28\n\n\n"},
        {"a field of a million bytes", "GET /huge HTTP/1.1\r\nHost: fault\r\nX-Huge: " + hugeValue + "\r\n\r\n",
         echoReply("\"/huge\""), "GET /huge HTTP/1.1\r\nHost: fault\r\nX-Huge: " + hugeValue + "\n\n\n"},
        {"three thousand fields", "GET /many HTTP/1.1\r\nHost: fault\r\n" + manyFields + "\r\n",
         echoReply("\"/many\""), manyBlock},
        {"ESC, percent signs and invalid UTF-8 in a body",
         "POST /esc HTTP/1.1\r\nHost: fault\r\nContent-Length: " + std::to_string(escBody.size()) + "\r\n\r\n" + escBody,
         echoReply("\"/esc\""),
         "POST /esc HTTP/1.1\r\nHost: fault\r\nContent-Length: " + std::to_string(escBody.size()) + "\n\n" + escBody + "\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server;
        std::string const startup = server.stdoutText();
        RawConnection client(server.port());
        client.send(c.request);
        EXPECT_EQ(maskDate(client.readReply()), c.reply);
        std::string output = server.stdoutText();
        if (c.blocks.empty()) {
            EXPECT_TRUE(client.closesWithin(std::chrono::seconds(2)));
            EXPECT_EQ(output, startup);
            continue;
        }
        auto reports = readReports(std::string_view(output).substr(startup.size()),
                                   [&](std::string_view) { return std::optional(c.blocks); });
        EXPECT_EQ(reports.size(), 1u);
    }

    // A head that does not end within the limit is refused with 431.
    ServerProcess server;
    RawConnection client(server.port());
    client.send("GET / HTTP/1.1\r\nHost: fault\r\nX-Long: " + std::string(1'100'000, 'l'));
    EXPECT_EQ(client.readUntilClose(),
              "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Connection: close\r\n\r\n431 Request Header Fields Too Large");
    EXPECT_EQ(server.stdoutText(), startupLine(server.port()));
}

}  // namespace
