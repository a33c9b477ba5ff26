#include "echo/request_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "echo_test_support.h"

namespace {

using quillet::echo::RequestAbandoned;
using quillet::echo::requestHandler;
using quillet::echo::testing::CapturedStdout;
using quillet::echo::testing::RecordingReply;
using quillet::echo::testing::runAwaitable;
using quillet::echo::testing::ScriptedBody;
using quillet::http::ReceivedRequest;

// Every DATE line's time becomes "<date>".
std::string maskDate(std::string text) {
    constexpr std::string_view label = "\nDATE:  ";
    for (auto at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        auto start = at + label.size();
        text.replace(start, text.find('\n', start) - start, "<date>");
    }
    return text;
}

std::string preamble(std::string const& from) {
    return "\n============== REQUEST START ==============\nFROM:  " + from +
           "\nDATE:  <date>\n===========================================\n";
}

ReceivedRequest post(std::string path, std::string from, std::vector<std::string> body) {
    ReceivedRequest request;
    request.method = "POST";
    request.target = path;
    request.url.path = std::move(path);
    request.host = "h";
    request.remoteAddress = std::move(from);
    request.body = std::make_unique<ScriptedBody>(std::move(body));
    return request;
}

// One report on standard output, then one reply write naming the decoded
// path in quoted form.
TEST(RequestHandler, PrintsTheReportThenRepliesWithThePath) {
    auto request = post("/a \"b\"\\\n\xff", "[::1]:4242", {"hello\r\n\r\nworld"});
    request.target = "/a%20%22b%22%5C%0A%FF";
    RecordingReply reply;
    CapturedStdout output;
    runAwaitable(requestHandler(reply, request));
    EXPECT_EQ(maskDate(output.stop()),
              preamble("[::1]:4242") + "POST /a%20%22b%22%5C%0A%FF HTTP/1.1\r\nHost: h\n\nhello\n");
    ASSERT_EQ(reply.writes.size(), 1u);
    EXPECT_EQ(reply.writes[0], R"(Response from dummy server, "/a \"b\"\\\n\xff")");
}

// A body that cannot be read: the failure line, an empty head block, no
// yellow block and no reply; the handler abandons the request.
TEST(RequestHandler, AbandonsARequestWhoseBodyFails) {
    auto request = post("/", "127.0.0.1:9", {"abc"});
    request.body =
        std::make_unique<ScriptedBody>(std::vector<std::string>{"abc"}, "unexpected EOF");
    RecordingReply reply;
    CapturedStdout output;
    try {
        runAwaitable(requestHandler(reply, request));
        ADD_FAILURE() << "the handler returned";
    } catch (RequestAbandoned const& abandoned) {
        EXPECT_STREQ(abandoned.what(), "unexpected EOF");
    }
    EXPECT_EQ(maskDate(output.stop()), "unexpected EOF\n" + preamble("127.0.0.1:9") + "\n\n");
    EXPECT_TRUE(reply.writes.empty());
}

// Reports of requests served at the same time never interleave: each one,
// large bodies included, is one contiguous run of the output.
TEST(RequestHandler, WritesEachReportWhole) {
    constexpr int threads = 4;
    constexpr int requestsPerThread = 25;
    auto bodyOf = [](int thread, int index) {
        // Sizes from a few bytes to past the pipe's buffer, chunked in many pieces.
        return std::string(static_cast<std::size_t>(1 + (thread * 7919 + index * 104729) % 200000),
                           static_cast<char>('a' + thread));
    };
    auto fromOf = [](int thread, int index) {
        return "10.0." + std::to_string(thread) + "." + std::to_string(index) + ":80";
    };

    std::vector<std::unique_ptr<RecordingReply>> replies;
    for (int n = 0; n < threads * requestsPerThread; ++n)
        replies.push_back(std::make_unique<RecordingReply>());
    CapturedStdout output;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            asio::io_context context;
            std::vector<std::unique_ptr<ReceivedRequest>> requests;
            for (int i = 0; i < requestsPerThread; ++i) {
                auto body = bodyOf(t, i);
                std::vector<std::string> pieces;
                for (std::size_t at = 0; at < body.size(); at += 5000)
                    pieces.push_back(body.substr(at, 5000));
                requests.push_back(
                    std::make_unique<ReceivedRequest>(post("/", fromOf(t, i), pieces)));
                requests.back()->transferCodings = {"chunked"};
                auto& reply = *replies[static_cast<std::size_t>(t * requestsPerThread + i)];
                asio::co_spawn(context, requestHandler(reply, *requests.back()), asio::detached);
            }
            context.run();
        });
    }
    for (auto& worker : workers) worker.join();
    std::string const printed = maskDate(output.stop());

    std::size_t total = 0;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < requestsPerThread; ++i) {
            auto body = bodyOf(t, i);
            std::string chunks;
            for (std::size_t at = 0; at < body.size(); at += 32768) {
                auto piece = body.substr(at, 32768);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                chunks += size + piece + "\r\n";
            }
            std::string expected = preamble(fromOf(t, i)) +
                                   "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\n\n" +
                                   chunks + "0\n";
            SCOPED_TRACE(fromOf(t, i));
            EXPECT_NE(printed.find(expected), std::string::npos);
            total += expected.size();
            EXPECT_EQ(replies[static_cast<std::size_t>(t * requestsPerThread + i)]->writes.size(),
                      1u);
        }
    }
    EXPECT_EQ(printed.size(), total);
}

}  // namespace
