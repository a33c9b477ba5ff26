// The TCP listener on every interface and the loop that accepts its connections.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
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

// Temporary accept failures, shared by the accept loops of all workers. The
// first loop to meet one logs "http: Accept error: <message>; retrying in
// 5ms" and every loop waits until that delay has passed, so the log shows
// one line per step of the back-off, as from a single loop. A success starts
// the back-off over, unless the attempt that gave it began before the last
// failure.
class AcceptBackoff {
  public:
    // Logs the next step unless this failure falls within the current one;
    // gives the time to try again.
    std::chrono::steady_clock::time_point failed(std::error_code const& failure);
    void succeeded(std::chrono::steady_clock::time_point attempted);

  private:
    std::atomic<bool> failing_{false};  // read on every accept, without the lock
    std::mutex lock_;
    std::chrono::milliseconds delay_{0};
    std::chrono::steady_clock::time_point retryAt_{};
    std::chrono::steady_clock::time_point lastFailure_{};
};

// Accepts connections until the listener fails and gives that failure. Each
// connection is served by the HTTP/1.x exchange on the listener's own
// worker; the loop never waits for one.
asio::awaitable<Failure> acceptLoop(asio::ip::tcp::acceptor listener, AcceptBackoff& backoff,
                                    http::Router const& router);

// Runs an accept loop on every worker, each on a descriptor of its own for
// the one listening socket. A worker takes connections when it is free to
// and serves them itself: a busy worker leaves the next connection to an
// idle one, and no connection changes threads. The first loop to fail for
// good logs its failure and ends the process with status 1.
void acceptOnEveryWorker(asio::ip::tcp::acceptor listener, WorkerPool& workers,
                         AcceptBackoff& backoff, http::Router const& router);

}  // namespace quillet::server
