// The HTTP/1.x exchange on one connection.
#pragma once

#include "http/asio.h"
#include "http/router.h"

namespace quillet::http {

// Serves one accepted plain connection until it closes: reads each request,
// refuses, answers or redirects it, or hands it to the router's handler, and
// frames the reply. Every failure ends only this connection; nothing escapes.
asio::awaitable<void> serveConnection(asio::ip::tcp::socket socket, Router const& router);

}  // namespace quillet::http
