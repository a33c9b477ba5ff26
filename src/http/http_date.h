// The reply's Date value: the IMF-fixdate form of RFC 7231, always in GMT.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quillet::http {

// "Sun, 06 Nov 1994 08:49:37 GMT" for the instant, read as UTC.
std::string formatHttpDate(std::time_t when);

// The current time in that form. The text is formatted once per second and
// thread; the view stays valid on this thread until the next call.
std::string_view currentHttpDate();

}  // namespace quillet::http
