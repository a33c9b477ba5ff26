#include "echo/request_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "echo_test_support.h"

namespace {

using quillet::echo::RequestAbandoned;
using quillet::echo::requestHandler;
using quillet::echo::testing::CapturedStdout;
using quillet::echo::testing::maskDate;
using quillet::echo::testing::post;
using quillet::echo::testing::preamble;
using quillet::echo::testing::RecordingReply;
using quillet::echo::testing::runAwaitable;
using quillet::echo::testing::ScriptedBody;
using quillet::http::ReceivedRequest;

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

}  // namespace
