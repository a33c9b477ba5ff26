// The text form of a received request: its head and body written out again
// in HTTP/1.x message form.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "echo/drained_body.h"
#include "http/asio.h"
#include "http/failure.h"
#include "http/received_request.h"

namespace quillet::echo {

// The dump of one request: the head (request line, header lines, the empty
// line) and the body part, plain or in chunks of 32768 bytes. The body part
// refers to the drained body rather than copying it.
class RequestDump {
  public:
    RequestDump(std::string head, std::shared_ptr<DrainedBody const> body, bool chunked);

    std::string_view head() const { return head_; }

    // Appends the dump's bytes, in order, as views into this dump and its
    // body. They stay valid while this dump lives where it is.
    void appendPieces(std::vector<std::string_view>& pieces) const;

  private:
    std::string head_;
    std::shared_ptr<DrainedBody const> body_;  // null for the empty body
    bool chunked_;
    std::string lastChunkSizeLine_;  // for a last chunk shorter than the others
};

// Drains the request body into memory and writes the dump. On success the
// request's body stream is replaced by one that yields the whole body again.
// Fails only when the body cannot be read, with the body's failure message;
// the request then keeps the stream that failed.
asio::awaitable<Result<RequestDump>> dumpRequest(http::ReceivedRequest& request);

}  // namespace quillet::echo
