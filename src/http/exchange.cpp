#include "http/exchange.h"

#include <poll.h>

#include <exception>
#include <memory>
#include <string>

#include "http/log.h"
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

// A plain connection, kept on the heap so that it can wait idle without a coroutine.
struct PlainConnection {
    PlainConnection(asio::ip::tcp::socket connected, std::string address)
        : socket(std::move(connected)), remoteAddress(std::move(address)) {}

    asio::ip::tcp::socket socket;
    std::string remoteAddress;
    bool afterPost = false;  // the last request was a POST
};

void logEscape(std::exception_ptr escaped) {
    if (!escaped) return;
    try {
        std::rethrow_exception(escaped);
    } catch (std::exception const& error) {
        logLine(std::string("http: connection ended by ") + error.what());
    } catch (...) {
        logLine("http: connection ended by an unknown failure");
    }
}

void serveUntilIdle(std::unique_ptr<PlainConnection> connection, Router const& router);

// Waits for the client's next bytes holding nothing but the connection
// itself and the wait: no coroutine and no buffer.
void waitIdle(std::unique_ptr<PlainConnection> connection, Router const& router) {
    auto& socket = connection->socket;
    // Bytes or a close that arrived while the last turn was ending were
    // reported to the reactor while no wait was queued, and a wait queued now
    // would not hear of them again: look first, without blocking.
    pollfd readiness{socket.native_handle(), POLLIN | POLLRDHUP, 0};
    if (::poll(&readiness, 1, 0) != 0) {
        serveUntilIdle(std::move(connection), router);
        return;
    }
    socket.async_wait(asio::socket_base::wait_read,
                      [connection = std::move(connection), &router](asio::error_code) mutable {
                          // A failed wait shows again as a failed read.
                          serveUntilIdle(std::move(connection), router);
                      });
}

asio::awaitable<void> serveTurn(std::unique_ptr<PlainConnection> connection, Router const& router) {
    Http1End end = co_await serveHttp1(connection->socket, connection->remoteAddress, router,
                                       connection->afterPost);
    if (end == Http1End::Idle) waitIdle(std::move(connection), router);
}

void serveUntilIdle(std::unique_ptr<PlainConnection> connection, Router const& router) {
    auto executor = connection->socket.get_executor();
    asio::co_spawn(executor, serveTurn(std::move(connection), router), logEscape);
}

}  // namespace

void serveConnection(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint const& peer,
                     Router const& router) {
    serveUntilIdle(std::make_unique<PlainConnection>(std::move(socket), formatPeerAddress(peer)),
                   router);
}

}  // namespace quillet::http
