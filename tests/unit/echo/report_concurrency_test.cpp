/*
 * Runs the echo request handler on four threads at once, each thread with its own io_context
 * driving sixteen chunked POSTs, while standard output is captured. Once all threads have joined,
 * each report is rebuilt from its body and client address. The test checks that each report
 * appears whole in the captured text and that each reply got exactly one write. It also checks
 * that the report sizes add up to the whole output, so no other text was printed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "echo/request_handler.h"
#include "echo_test_support.h"

namespace {

using quillet::echo::requestHandler;
using quillet::echo::testing::CapturedStdout;
using quillet::echo::testing::maskDate;
using quillet::echo::testing::post;
using quillet::echo::testing::preamble;
using quillet::echo::testing::RecordingReply;
using quillet::http::ReceivedRequest;

// Reports of requests served at the same time never interleave: each one,
// large bodies included, is one contiguous run of the output.
TEST(RequestHandler, WritesEachReportWhole) {
    constexpr int threads = 4;
    constexpr int requestsPerThread = 16;
    // The length cycles through 1 to 150000 using two primes; for example, thread 0 request 1 gets
    // 1 + 104729 % 150000 = 104730 bytes. Each thread fills its bodies with its own letter, so
    // bytes from different threads that mixed would show.
    auto bodyOf = [](int thread, int index) {
        // Sizes from a few bytes to past the pipe's buffer, chunked in many pieces.
        return std::string(static_cast<std::size_t>(1 + (thread * 7919 + index * 104729) % 150000),
                           static_cast<char>('a' + thread));
    };
    auto fromOf = [](int thread, int index) {
        return "10.0." + std::to_string(thread) + "." + std::to_string(index) + ":80";
    };

    // The replies are allocated before any thread starts, so the workers only read the vector,
    // each through its own slot t * requestsPerThread + i.
    std::vector<std::unique_ptr<RecordingReply>> replies;
    for (int n = 0; n < threads * requestsPerThread; ++n)
        replies.push_back(std::make_unique<RecordingReply>());
    // Capture begins before any worker runs, so every report goes into the pipe.
    CapturedStdout output;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            asio::io_context context;
            // The requests stay alive until context.run returns, because the spawned handlers
            // refer to them by reference.
            std::vector<std::unique_ptr<ReceivedRequest>> requests;
            for (int i = 0; i < requestsPerThread; ++i) {
                auto body = bodyOf(t, i);
                std::vector<std::string> pieces;
                // The body arrives in 5000-byte pieces, unlike the 32768-byte chunks expected in
                // the report, so the handler must re-chunk it.
                for (std::size_t at = 0; at < body.size(); at += 5000)
                    pieces.push_back(body.substr(at, 5000));
                requests.push_back(
                    std::make_unique<ReceivedRequest>(post("/", fromOf(t, i), pieces)));
                // Marking the request chunked makes the dump add a Transfer-Encoding line and
                // re-chunk the body.
                requests.back()->transferCodings = {"chunked"};
                auto& reply = *replies[static_cast<std::size_t>(t * requestsPerThread + i)];
                // All sixteen handlers are spawned before run, so they interleave on this thread's
                // context.
                asio::co_spawn(context, requestHandler(reply, *requests.back()), asio::detached);
            }
            context.run();
        });
    }
    for (auto& worker : workers) worker.join();
    // stop runs only after every worker has joined. maskDate replaces the times, which differ from
    // one request to the next.
    std::string const printed = maskDate(output.stop());

    std::size_t total = 0;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < requestsPerThread; ++i) {
            auto body = bodyOf(t, i);
            std::string chunks;
            // This mirrors the re-chunking: 32768-byte pieces, each with a lowercase hex size
            // line. For example, a 104730-byte body gives three chunks of 8000 and a last chunk of
            // 191a (6426 bytes).
            for (std::size_t at = 0; at < body.size(); at += 32768) {
                auto piece = body.substr(at, 32768);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                chunks += size + piece + "\r\n";
            }
            // The yellow block stops at the first CR LF CR LF, which here is the one after the
            // terminating 0, so the report ends in "0" and an added line feed.
            std::string expected = preamble(fromOf(t, i)) +
                                   "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\n\n" +
                                   chunks + "0\n";
            SCOPED_TRACE(fromOf(t, i));
            // Finding the whole expected text as one substring shows that this report was written
            // contiguously.
            EXPECT_NE(printed.find(expected), std::string::npos);
            total += expected.size();
            EXPECT_EQ(replies[static_cast<std::size_t>(t * requestsPerThread + i)]->writes.size(),
                      1u);
        }
    }
    // With every report found, sizes that sum to the output length leave no room for extra or
    // repeated text.
    EXPECT_EQ(printed.size(), total);
}

}  // namespace
