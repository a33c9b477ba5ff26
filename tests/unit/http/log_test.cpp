#include "http/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using quillet::http::formatLogPrefix;

// The prefix is local time, every field zero-padded, hours on the 24-hour clock.
TEST(FormatLogPrefix, WritesLocalDateAndTimeZeroPadded) {
    struct Case {
        char const* zone;
        std::time_t when;
        char const* prefix;
    };
    Case const cases[] = {
        {"UTC0", 0, "1970/01/01 00:00:00 "},
        {"UTC0", 1'700'000'000, "2023/11/14 22:13:20 "},
        {"IST-5:30", 1'700'000'000, "2023/11/15 03:43:20 "},  // crosses midnight
        {"EST5", 1'700'000'000, "2023/11/14 17:13:20 "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(formatLogPrefix(c.when), c.prefix);
    }
    unsetenv("TZ");
    tzset();
}

}  // namespace
