#include "http/http_date.h"

#include <gtest/gtest.h>

namespace {

using quillet::http::formatHttpDate;

// The fixed form: three-letter English names, two-digit fields, GMT.
TEST(FormatHttpDate, WritesTheFixedFormInUtc) {
    struct Case {
        std::time_t when;
        char const* text;
    };
    Case const cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},   // a leap day
        {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},  // the last second of a year
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatHttpDate(c.when), c.text);
    }
}

// The cached date is the present one, in the same form.
TEST(CurrentHttpDate, IsTodaysDate) {
    std::time_t before = std::time(nullptr);
    std::string current(quillet::http::currentHttpDate());
    std::time_t after = std::time(nullptr);
    EXPECT_TRUE(current == formatHttpDate(before) || current == formatHttpDate(after)) << current;
}

}  // namespace
