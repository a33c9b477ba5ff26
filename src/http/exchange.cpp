#include "http/exchange.h"

namespace quillet::http {

// Placeholder until the exchange lands: closes every connection at once.
asio::awaitable<void> serveConnection(asio::ip::tcp::socket socket, Router const&) {
    asio::error_code ignored;
    socket.close(ignored);
    co_return;
}

}  // namespace quillet::http
