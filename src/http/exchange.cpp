#include "http/exchange.h"

#include "http/peer_address.h"
#include "http/serve_http1.h"

namespace quillet::http {

std::string refusalReply(std::string_view publicText) {
    std::string reply = "HTTP/1.1 ";
    reply += publicText;
    reply += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    reply += publicText;
    return reply;
}

namespace {

asio::awaitable<void> alreadyClosed() {
    co_return;
}

}  // namespace

// Not a coroutine itself: the connection's one frame is the exchange's, so
// that an idle connection holds as little as it can.
asio::awaitable<void> serveConnection(asio::ip::tcp::socket socket, Router const& router) {
    asio::error_code failure;
    auto peer = socket.remote_endpoint(failure);
    if (failure) return alreadyClosed();  // the client is already gone
    // Each reply leaves in one write; there is nothing to gain from holding it back.
    socket.set_option(asio::ip::tcp::no_delay(true), failure);
    return serveHttp1(std::move(socket), formatPeerAddress(peer), router);
}

}  // namespace quillet::http
