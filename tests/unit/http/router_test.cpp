#include "http/router.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillet::http::Handler;
using quillet::http::ReceivedRequest;
using quillet::http::ReplyWriter;
using quillet::http::Router;

struct CapturingReply : ReplyWriter {
    std::string body;
    asio::awaitable<void> write(std::span<char const> bytes) override {
        body.append(bytes.data(), bytes.size());
        co_return;
    }
};

// A handler that writes its own pattern, so a test can tell which one matched.
Handler writing(std::string name) {
    return [name](ReplyWriter& reply, ReceivedRequest&) -> asio::awaitable<void> {
        co_await reply.write(name);
    };
}

// The pattern of the handler the router picks for a path, or "none".
std::string matchedPattern(Router const& router, std::string_view path) {
    Handler const* found = router.find(path);
    if (found == nullptr) return "none";
    asio::io_context context;
    CapturingReply reply;
    ReceivedRequest request;
    asio::co_spawn(context, (*found)(reply, request), asio::detached);
    context.run();
    return reply.body;
}

// Exact entries win over prefixes, the longest prefix wins, and an empty path
// (a CONNECT to an authority) matches nothing.
TEST(Router, FindsExactThenLongestPrefix) {
    Router router;
    for (std::string pattern : {"/", "/api", "/api/", "/api/v1/"}) {
        router.handle(pattern, writing(pattern));
    }
    struct Case {
        std::string_view path;
        std::string_view pattern;
    };
    Case const cases[] = {
        {"/", "/"},          {"/anything", "/"},        {"/api", "/api"},
        {"/api/", "/api/"},  {"/api/x", "/api/"},       {"/api/v1/x", "/api/v1/"},
        {"/api/v1", "/api/"}, {"/apix", "/"},           {"", "none"},
        {"x", "none"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(matchedPattern(router, c.path), c.pattern);
    }
}

}  // namespace
