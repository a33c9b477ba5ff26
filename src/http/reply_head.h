// The head of a reply: its status line, its fields and how its body is delimited.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "http/received_request.h"

namespace quillet::http {

// What of the request shapes its reply.
struct ReplyRequest {
    int versionMajor = 1;
    int versionMinor = 1;
    bool isHead = false;
    bool wantsClose = false;      // "close" among the Connection tokens
    bool wantsKeepAlive = false;  // "keep-alive" among the Connection tokens
};

// The reply as it stands when its head is written.
struct ReplyStart {
    int status = 200;
    HeaderFields const* fields = nullptr;  // set by the handler or a built-in answer; may be null
    std::span<char const> firstBytes;      // the body bytes that go out with the head
    bool complete = false;                 // the handler has returned: firstBytes is the whole body
    bool closeAfter = false;               // the serving layer has already chosen to close
};

// How the body that follows the head is delimited.
struct ReplyFraming {
    bool chunked = false;     // the body goes out as chunks, closed by the zero-size chunk
    bool sendsBody = true;    // false for HEAD: no body bytes at all
    bool closeAfter = false;  // the connection closes after this reply
};

// Appends the head to `out`: the status line for the request's version, the
// given fields sorted by name, then Date, Content-Length, Content-Type,
// Connection and Transfer-Encoding as the serving layer adds them, and the
// empty line. Gives the framing the body must follow.
ReplyFraming writeReplyHead(std::string& out, ReplyRequest const& request, ReplyStart const& start,
                            std::string_view date);

// The standard reason phrase of the statuses the serving layer answers with.
std::string_view reasonPhrase(int status);

// True when a reply with this status may carry a body.
bool statusAllowsBody(int status);

}  // namespace quillet::http
