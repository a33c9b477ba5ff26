#include "echo/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

namespace {

using quillet::echo::currentLocalTime;
using quillet::echo::formatTimeText;
using quillet::echo::rereadLocalZone;

std::tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Whole seconds, then Z for a zero offset, else the sign and hh:mm; seconds
// of an offset are dropped, never rounded.
TEST(FormatTimeText, WritesRfc3339WithTheOffset) {
    struct Case {
        long offset;
        std::string text;
    };
    Case const cases[] = {
        {0, "2026-01-02T03:04:05Z"},
        {19800, "2026-01-02T03:04:05+05:30"},
        {-18000, "2026-01-02T03:04:05-05:00"},
        {-12600, "2026-01-02T03:04:05-03:30"},
        {50400, "2026-01-02T03:04:05+14:00"},
        {-59, "2026-01-02T03:04:05+00:00"},  // not zero, but less than a minute
        {3659, "2026-01-02T03:04:05+01:00"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(formatTimeText(brokenDown(2026, 1, 2, 3, 4, 5), c.offset).view(), c.text);
    }
    EXPECT_EQ(formatTimeText(brokenDown(999, 12, 31, 23, 59, 59), 0).view(),
              "0999-12-31T23:59:59Z");
}

// The clock in the zone TZ names: the same instant as UTC, shifted by the
// zone's offset and labelled with it.
class CurrentLocalTime : public ::testing::Test {
  protected:
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        rereadLocalZone();
    }

    void useZone(char const* tz) {
        setenv("TZ", tz, 1);
        rereadLocalZone();
    }

    // The local text and what it must be, read within one second of the clock.
    static std::pair<std::string, std::string> localAndExpected(long offset) {
        for (;;) {
            std::time_t before = std::time(nullptr);
            std::string local(currentLocalTime().view());
            if (std::time(nullptr) != before) continue;
            std::time_t shifted = before + offset;
            std::tm utc{};
            gmtime_r(&shifted, &utc);
            return {local, std::string(formatTimeText(utc, offset).view())};
        }
    }

  private:
    std::optional<std::string> saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(CurrentLocalTime, FollowsTheZoneInTz) {
    struct Case {
        char const* tz;
        long offset;
        char const* suffix;
    };
    Case const cases[] = {
        {"UTC0", 0, "Z"},
        {"IST-5:30", 19800, "+05:30"},
        {"EST5", -18000, "-05:00"},
        {"NST3:30", -12600, "-03:30"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tz);
        useZone(c.tz);
        auto [local, expected] = localAndExpected(c.offset);
        EXPECT_EQ(local, expected);
        EXPECT_TRUE(local.ends_with(c.suffix)) << local;
    }
}

// The zone is read once: changing TZ later does not move the clock, also
// once a new second has begun.
TEST_F(CurrentLocalTime, KeepsTheZoneItReadFirst) {
    useZone("IST-5:30");
    EXPECT_TRUE(std::string(currentLocalTime().view()).ends_with("+05:30"));
    setenv("TZ", "EST5", 1);
    for (std::time_t start = std::time(nullptr); std::time(nullptr) == start;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::string(currentLocalTime().view()).ends_with("+05:30"));
}

}  // namespace
