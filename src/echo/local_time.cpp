#include "echo/local_time.h"

#include <atomic>
#include <cstdlib>

namespace quillet::echo {

namespace {

// Bumped when the zone is to be read again, so that no thread keeps a text
// made in the old zone.
std::atomic<unsigned> zoneGeneration{0};

char* putDigits(char* out, long value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

TimeText formatTimeText(std::tm const& local, long offsetSeconds) {
    TimeText text;
    char* out = text.bytes;
    out = putDigits(out, local.tm_year + 1900L, 4);
    *out++ = '-';
    out = putDigits(out, local.tm_mon + 1L, 2);
    *out++ = '-';
    out = putDigits(out, local.tm_mday, 2);
    *out++ = 'T';
    out = putDigits(out, local.tm_hour, 2);
    *out++ = ':';
    out = putDigits(out, local.tm_min, 2);
    *out++ = ':';
    out = putDigits(out, local.tm_sec, 2);
    if (offsetSeconds == 0) {
        *out++ = 'Z';
    } else {
        long minutes = offsetSeconds / 60;
        *out++ = minutes < 0 ? '-' : '+';
        if (minutes < 0) minutes = -minutes;
        out = putDigits(out, minutes / 60, 2);
        *out++ = ':';
        out = putDigits(out, minutes % 60, 2);
    }
    text.size = static_cast<unsigned char>(out - text.bytes);
    return text;
}

TimeText currentLocalTime() {
    // Many reports fall within one second; each thread keeps the text of the
    // last second it formatted.
    thread_local std::time_t cachedSecond = -1;
    thread_local unsigned cachedGeneration = 0;
    thread_local TimeText cachedText;

    std::time_t now = std::time(nullptr);
    unsigned generation = zoneGeneration.load(std::memory_order_acquire);
    if (now != cachedSecond || generation != cachedGeneration) {
        // localtime_r reads the zone once, at its first use in the process.
        std::tm local{};
        localtime_r(&now, &local);
        cachedText = formatTimeText(local, local.tm_gmtoff);
        cachedSecond = now;
        cachedGeneration = generation;
    }
    return cachedText;
}

void rereadLocalZone() {
    tzset();
    zoneGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace quillet::echo
