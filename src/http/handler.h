// The shape of a request handler.
#pragma once

#include <functional>

#include "http/asio.h"
#include "http/received_request.h"
#include "http/reply_writer.h"

namespace quillet::http {

// A handler may read the request body and write the reply. It abandons its
// request by throwing; the serving layer then logs the failure and ends the
// exchange without a reply.
using Handler = std::function<asio::awaitable<void>(ReplyWriter&, ReceivedRequest&)>;

}  // namespace quillet::http
