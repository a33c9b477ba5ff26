#include "echo/drained_body.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "echo_test_support.h"

namespace {

using quillet::echo::drainBody;
using quillet::echo::MemoryBodyStream;
using quillet::echo::testing::readAll;
using quillet::echo::testing::runAwaitable;
using quillet::echo::testing::ScriptedBody;

// A body may hold up to the limit; one that announces more fails before a
// byte is read, and one that grows past it fails when it does, whatever it
// announced.
TEST(DrainBody, RefusesABodyOverTheLimit) {
    struct Case {
        char const* why;
        std::vector<std::string> arrives;
        std::optional<std::uint64_t> announced;
        std::string outcome;  // the body read again, or "failed: " and the message
    };
    std::string const tooLarge = "failed: http: request body too large";
    Case const cases[] = {
        {"announced and sent up to the limit", {"0123", "456789"}, 10, "0123456789"},
        {"streamed up to the limit", {"0123", "456789"}, {}, "0123456789"},
        {"announced past the limit", {"0123"}, 11, tooLarge},
        {"streamed past the limit by one byte", {"01234", "56789", "a"}, {}, tooLarge},
        {"sent past the limit after announcing less", {"01234567", "89ab"}, 8, tooLarge},
        {"empty", {}, {}, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedBody stream(c.arrives, std::nullopt, c.announced);
        auto drained = runAwaitable(drainBody(stream, 10));
        if (!drained) {
            EXPECT_EQ("failed: " + drained.failure().message, c.outcome);
            continue;
        }
        MemoryBodyStream again(drained.value());
        EXPECT_EQ(readAll(again, 3), c.outcome);
    }
}

// An announced size over the limit is refused before the stream is read, so
// a client that announces 3 GB and sends nothing is not waited for.
TEST(DrainBody, RefusesAnAnnouncedSizeWithoutReading) {
    ScriptedBody stream({"first"}, std::nullopt, std::uint64_t{3'000'000'000});
    auto drained = runAwaitable(drainBody(stream));
    ASSERT_FALSE(drained);
    EXPECT_EQ(drained.failure().message, "http: request body too large");
    EXPECT_EQ(readAll(stream, 64), "first");
}

}  // namespace
