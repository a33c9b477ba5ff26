// Turns a complete HTTP/1.x request head into a ReceivedRequest, or refuses it.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/failure.h"
#include "http/received_request.h"

namespace quillet::http {

// How the body that follows a head is delimited on the wire.
enum class BodyFraming { None, Length, Chunked };

struct ParsedHead {
    ReceivedRequest request;  // everything but the body stream and the remote address
    BodyFraming framing = BodyFraming::None;
    std::uint64_t length = 0;  // the body's length when framing is Length (never 0 then)
};

// Parses `head`: the bytes from the request line up to and including the
// empty line that ends the head. Fails with the public text of the 400 reply,
// "400 Bad Request" alone or followed by ": " and the reason.
Result<ParsedHead> parseHead(std::string_view head);

}  // namespace quillet::http
