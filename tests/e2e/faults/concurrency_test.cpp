#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "report_reader.h"
#include "support/server_process.h"

namespace {

using namespace quillet::e2e;

std::string getRequest(std::string const& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: load\r\n\r\n";
}

std::string quoted(std::string const& path) { return "\"" + path + "\""; }

// The blocks of the report of getRequest(path), colour off.
std::string getBlocks(std::string_view requestLine) {
    return std::string(requestLine) + "\r\nHost: load\n\n\n";
}

// Waits until the server's output has stopped growing for a moment, so
// reports of connections that broke off are in.
std::string settledOutput(ServerProcess const& server) {
    std::string last = server.stdoutText();
    for (int quiet = 0, polls = 0; quiet < 3 && polls < 50; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string now = server.stdoutText();
        quiet = now == last ? quiet + 1 : 0;
        last = std::move(now);
    }
    return last;
}

// A thousand connections send requests round after round while other
// clients reset their connections in the middle of a head, of a body, and
// right after a whole request. Every request that was sent whole on a live
// connection gets its exact reply and exactly one whole report; a reset
// costs at most its own report, never a torn or a doubled one.
TEST(Concurrency, ThousandClientsAreServedWhileOthersReset) {
    constexpr int clients = 1000;
    constexpr int rounds = 3;
    constexpr int resets = 300;
    ServerProcess server;
    auto const startup = server.stdoutText();

    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < clients; ++i) connections.push_back(std::make_unique<RawConnection>(server.port()));

    std::thread resetter([&] {
        for (int n = 0; n < resets; ++n) {
            RawConnection connection(server.port());
            std::string const id = std::to_string(n);
            switch (n % 3) {
            case 0: connection.send("GET /rh/" + id + " HTTP/1.1\r\nHo"); break;
            case 1:
                connection.send("POST /rb/" + id + " HTTP/1.1\r\nHost: load\r\nContent-Length: 100\r\n\r\n0123");
                break;
            default: connection.send(getRequest("/rr/" + id)); break;
            }
            connection.reset();
        }
    });

    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < clients; ++i)
            connections[static_cast<std::size_t>(i)]->send(getRequest("/c" + std::to_string(i) + "/r" + std::to_string(round)));
        for (int i = 0; i < clients; ++i) {
            std::string const path = "/c" + std::to_string(i) + "/r" + std::to_string(round);
            ASSERT_EQ(maskDate(connections[static_cast<std::size_t>(i)]->readReply()), echoReply(quoted(path))) << path;
        }
    }
    resetter.join();

    std::string output = settledOutput(server);
    ASSERT_TRUE(output.starts_with(startup));
    std::map<std::string, int> seen;
    auto reports = readReports(std::string_view(output).substr(startup.size()),
                               [](std::string_view line) -> std::optional<std::string> {
                                   if (line.starts_with("GET /c") || line.starts_with("GET /rr/"))
                                       return getBlocks(line);
                                   return std::nullopt;
                               });
    int failed = 0;
    for (auto const& report : reports) {
        if (report.failure.empty()) ++seen[report.requestLine];
        else ++failed;
    }
    for (int i = 0; i < clients; ++i) {
        for (int round = 0; round < rounds; ++round) {
            auto line = "GET /c" + std::to_string(i) + "/r" + std::to_string(round) + " HTTP/1.1";
            EXPECT_EQ(seen[line], 1) << line;
        }
    }
    for (auto const& [line, count] : seen) EXPECT_EQ(count, 1) << line;
    EXPECT_LE(failed, resets / 3) << "only a reset inside a body may fail a report";
    EXPECT_EQ(server.waitForExit(std::chrono::milliseconds(0)), std::nullopt) << "still serving";
}

// Clients that send one byte every 100 ms hold only their own connections:
// a client on another connection is answered again and again while every
// slow head is still incomplete, and the slow clients are answered in the end.
TEST(Concurrency, SlowClientsDoNotHoldUpOthers) {
    constexpr int slowClients = 50;
    ServerProcess server;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < slowClients; ++i) slow.push_back(std::make_unique<RawConnection>(server.port()));
    std::string const pattern = getRequest("/slow/00");
    std::atomic<bool> slowHeadsComplete = false;
    std::thread pacer([&] {
        for (std::size_t at = 0; at < pattern.size(); ++at) {
            for (int i = 0; i < slowClients; ++i) {
                char id = static_cast<char>('0' + i % 10);
                char byte = (at == pattern.find("00") + 1) ? id : pattern[at];
                slow[static_cast<std::size_t>(i)]->send(std::string_view(&byte, 1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        slowHeadsComplete = true;
    });

    RawConnection fast(server.port());
    for (int n = 0; n < 100; ++n) {
        std::string const path = "/fast/" + std::to_string(n);
        fast.send(getRequest(path));
        ASSERT_EQ(maskDate(fast.readReply()), echoReply(quoted(path)));
    }
    EXPECT_FALSE(slowHeadsComplete) << "the fast client waited for the slow ones";
    pacer.join();
    for (int i = 0; i < slowClients; ++i) {
        std::string const path = std::string("/slow/0") + static_cast<char>('0' + i % 10);
        EXPECT_EQ(maskDate(slow[static_cast<std::size_t>(i)]->readReply()), echoReply(quoted(path)));
    }
}

}  // namespace
