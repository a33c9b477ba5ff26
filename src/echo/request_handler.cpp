#include "echo/request_handler.h"

namespace quillet::echo {

// Placeholder until the report lands: answers with nothing.
asio::awaitable<void> requestHandler(http::ReplyWriter&, http::ReceivedRequest&) { co_return; }

}  // namespace quillet::echo
