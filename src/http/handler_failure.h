// The log line of a handler that abandoned its request by throwing.
#pragma once

#include <string>
#include <string_view>

#include "http/received_request.h"

namespace quillet::http {

// The trace after the message is at most this long.
inline constexpr std::size_t panicTraceLimit = 65536;

// "http: panic serving <address>: <message>", a line feed, and the trace:
// the type of the failure and the request line being served, cut to
// panicTraceLimit bytes.
std::string formatPanicLog(std::string_view remoteAddress, std::string_view message,
                           std::string_view failureType, ReceivedRequest const& request);

// Logs the failure being handled (to be called inside a catch block).
void logHandlerFailure(std::string_view remoteAddress, ReceivedRequest const& request);

}  // namespace quillet::http
