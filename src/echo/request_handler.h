// The one request handler: prints the report of a request and answers with its path.
#pragma once

#include "http/asio.h"
#include "http/received_request.h"
#include "http/reply_writer.h"

namespace quillet::echo {

asio::awaitable<void> requestHandler(http::ReplyWriter& reply, http::ReceivedRequest& request);

}  // namespace quillet::echo
