// The standard logger: whole lines on standard error behind a local-time prefix.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quillet::http {

// "YYYY/MM/DD HH:MM:SS " for the given instant in the local time zone.
std::string formatLogPrefix(std::time_t when);

// Writes the prefix, the message and a line feed (unless the message ends in
// one) to standard error in one write, under the logger's lock. A failed
// write is ignored.
void logLine(std::string_view message);

// Logs the message, then ends the process with exit status 1.
[[noreturn]] void logFatal(std::string_view message);

}  // namespace quillet::http
