#include "http/http_date.h"

#include <cstdio>

namespace quillet::http {

std::string formatHttpDate(std::time_t when) {
    static constexpr char const* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr char const* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                               weekdays[utc.tm_wday], utc.tm_mday, months[utc.tm_mon],
                               utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string_view currentHttpDate() {
    // Every reply asks for the date; formatting it once a second keeps gmtime
    // and snprintf off the path of a busy connection.
    thread_local std::time_t cachedSecond = -1;
    thread_local std::string cachedText;
    std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        cachedText = formatHttpDate(now);
        cachedSecond = now;
    }
    return cachedText;
}

}  // namespace quillet::http
