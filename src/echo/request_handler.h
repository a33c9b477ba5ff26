// The one request handler: prints the report of a request and answers with its path.
#pragma once

#include <stdexcept>
#include <string>

#include "http/asio.h"
#include "http/received_request.h"
#include "http/reply_writer.h"

namespace quillet::echo {

// Thrown by requestHandler when the request body could not be read: the
// request is abandoned without a reply. what() is the body's failure message.
class RequestAbandoned : public std::runtime_error {
  public:
    explicit RequestAbandoned(std::string const& message) : std::runtime_error(message) {}
};

// Prints the request's report to standard output in one write, then replies
// "Response from dummy server, " and the quoted decoded path. When the body
// cannot be read, prints the report with the failure line and an empty head
// block, writes no reply and throws RequestAbandoned.
asio::awaitable<void> requestHandler(http::ReplyWriter& reply, http::ReceivedRequest& request);

}  // namespace quillet::echo
