// The TCP listener on every interface and the loop that accepts its connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "http/asio.h"
#include "http/failure.h"
#include "http/router.h"
#include "server/worker_pool.h"

namespace quillet::server {

// ":" and the port in decimal: the wildcard host, every local interface.
std::string listenAddress(std::int64_t port);

// Opens a listener on every interface (IPv6 and IPv4 where the machine has
// them). Fails with "listen tcp: address -1: invalid port" for a port outside
// 0 to 65535, or "listen tcp :80: bind: <system message>".
Result<asio::ip::tcp::acceptor> openListener(asio::io_context& context, std::int64_t port);

// Accept failures that pass once resources free up: descriptors or memory.
bool isTemporaryAcceptFailure(std::error_code const& failure);

// The back-off after one more temporary failure in a row: 5 ms, then
// doubling, capped at 1 s. Zero stands for no failure yet.
std::chrono::milliseconds nextBackoff(std::chrono::milliseconds current);

// A delay written compactly, as the log shows it: "5ms", "640ms", "1s".
std::string formatBackoff(std::chrono::milliseconds delay);

// Accepts connections until the listener fails and gives that failure. Each
// connection goes to the next worker and is served there by the HTTP/1.x
// exchange; the loop never waits for one.
asio::awaitable<Failure> acceptLoop(asio::ip::tcp::acceptor& listener, WorkerPool& workers,
                                    http::Router const& router);

}  // namespace quillet::server
