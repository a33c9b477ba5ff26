// The HTTP/1.x exchange on one plain connection.
#pragma once

#include "http/asio.h"
#include "http/router.h"

namespace quillet::http {

// Serves one accepted plain connection from `peer` on its socket's executor
// until it closes: reads each request, refuses, answers or redirects it, or hands it
// to the router's handler, and frames the reply. A handler failure is logged
// and ends only this connection, as does anything else that escapes it;
// connections never time out.
void serveConnection(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint const& peer,
                     Router const& router);

}  // namespace quillet::http
