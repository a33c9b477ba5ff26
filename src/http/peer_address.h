// The client's address as the log and the report show it.
#pragma once

#include <string>

#include "http/asio.h"

namespace quillet::http {

// "host:port"; an IPv6 host stands in square brackets, and an IPv4 client
// that reached a dual-stack listener is shown in its IPv4 form.
std::string formatPeerAddress(asio::ip::tcp::endpoint const& peer);

}  // namespace quillet::http
