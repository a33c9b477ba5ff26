// The local wall-clock time as the report's DATE line shows it.
#pragma once

#include <ctime>
#include <string_view>

namespace quillet::echo {

// RFC 3339 text to whole seconds: "2006-01-02T15:04:05" and then "Z" or the
// offset as "+hh:mm" / "-hh:mm".
struct TimeText {
    char bytes[32];
    unsigned char size = 0;
    std::string_view view() const { return {bytes, size}; }
};

// Formats the broken-down local time with its offset from UTC in seconds.
// An offset of zero is written "Z"; seconds in an offset are dropped.
TimeText formatTimeText(std::tm const& local, long offsetSeconds);

// The current time in the local time zone. The zone is read from the
// environment (TZ, else the system's zone) at the first call and kept; a zone
// that cannot be read counts as UTC.
TimeText currentLocalTime();

// Reads the local time zone again at the next currentLocalTime, for tests
// that change TZ.
void rereadLocalZone();

}  // namespace quillet::echo
