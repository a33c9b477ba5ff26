/*
 * Opens one TCP listening socket on the wildcard address and runs the loops that accept from it.
 * It prefers a dual-stack IPv6 socket and falls back to IPv4 only when the IPv6 socket cannot be
 * created, and it reports each failure with the step that failed. acceptOnEveryWorker gives each
 * worker its own descriptor for the socket and spawns acceptLoop there. Each loop serves its
 * connections on that worker and waits out temporary failures through one shared AcceptBackoff.
 * AcceptBackoff keeps its delay, retry time and last failure time under a mutex, and an atomic
 * flag lets the success path skip the lock while nothing is failing.
 */
#include "server/listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>

#include "http/exchange.h"
#include "http/log.h"

namespace quillet::server {

namespace {

using asio::ip::tcp;

// Keep-alive probes start after 3 minutes of silence and repeat every 3 minutes.
constexpr int keepAliveSeconds = 180;

// Set on the listener: Linux gives every accepted connection the listener's
// keep-alive and no-delay settings, so a new connection costs no system call
// for them. Each reply leaves in one write; there is nothing to gain from
// holding small segments back.
void setConnectionOptions(tcp::acceptor& acceptor) {
    // Each option is set with a shared error code that is then dropped, so a refused option never
    // fails opening the listener.
    asio::error_code ignored;
    acceptor.set_option(tcp::no_delay(true), ignored);
    acceptor.set_option(tcp::socket::keep_alive(true), ignored);
    acceptor.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(keepAliveSeconds),
                        ignored);
    acceptor.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(keepAliveSeconds),
                        ignored);
}

// For port 8080 and a failed bind this gives "listen tcp :8080: bind: " followed by the system
// message.
Failure listenFailure(std::int64_t port, std::string_view step, asio::error_code const& failure) {
    return Failure{"listen tcp " + listenAddress(port) + ": " + std::string(step) + ": " +
                   failure.message()};
}

// Opens and binds on the wildcard address of one family; dual-stack for IPv6.
asio::error_code bindWildcard(tcp::acceptor& acceptor, tcp protocol, unsigned short port,
                              std::string_view& step) {
    // step is written before each call, so the caller's message names whichever of "socket" or
    // "bind" produced the returned code.
    asio::error_code failure;
    step = "socket";
    acceptor.open(protocol, failure);
    if (failure) return failure;
    // With v6_only cleared, the IPv6 socket also takes IPv4 clients as mapped addresses, so one
    // socket covers both families.
    if (protocol == tcp::v6()) acceptor.set_option(asio::ip::v6_only(false), failure);
    acceptor.set_option(tcp::acceptor::reuse_address(true), failure);
    setConnectionOptions(acceptor);
    step = "bind";
    acceptor.bind(tcp::endpoint(protocol, port), failure);
    return failure;
}

}  // namespace

std::string listenAddress(std::int64_t port) { return ":" + std::to_string(port); }

Result<tcp::acceptor> openListener(asio::io_context& context, std::int64_t port) {
    if (port < 0 || port > 65535) {
        return Failure{"listen tcp: address " + std::to_string(port) + ": invalid port"};
    }
    // The range check above keeps this cast lossless.
    auto portNumber = static_cast<unsigned short>(port);
    tcp::acceptor acceptor(context);
    std::string_view step;
    asio::error_code failure = bindWildcard(acceptor, tcp::v6(), portNumber, step);
    // A machine without IPv6 still listens on every IPv4 interface.
    if (failure == asio::error::address_family_not_supported && step == "socket") {
        failure = bindWildcard(acceptor, tcp::v4(), portNumber, step);
    }
    if (failure) return listenFailure(port, step, failure);
    // The backlog is the largest the system allows.
    acceptor.listen(asio::socket_base::max_listen_connections, failure);
    if (failure) return listenFailure(port, "listen", failure);
    return acceptor;
}

bool isTemporaryAcceptFailure(std::error_code const& failure) {
    // Only system-category codes are compared with errno values; a code from another category with
    // the same number means something else.
    if (failure.category() != asio::error::get_system_category()) return false;
    switch (failure.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return true;
        default:
            return false;
    }
}

std::chrono::milliseconds nextBackoff(std::chrono::milliseconds current) {
    using namespace std::chrono_literals;
    // Traced: 0 gives 5, then 10, 20, and so on up to 640; the next step would be 1280, so it is
    // capped to 1000 and stays there.
    if (current == 0ms) return 5ms;
    return std::min(current * 2, std::chrono::milliseconds(1s));
}

std::string formatBackoff(std::chrono::milliseconds delay) {
    // 1000 prints as "1s" and 640 as "640ms"; zero would print "0s".
    if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
    return std::to_string(delay.count()) + "ms";
}

std::chrono::steady_clock::time_point AcceptBackoff::failed(std::error_code const& failure) {
    std::lock_guard lock(lock_);
    auto now = std::chrono::steady_clock::now();
    // This is recorded even when the step is not advanced, so succeeded can reject successes from
    // attempts older than any failure.
    lastFailure_ = now;
    if (now < retryAt_) return retryAt_;  // another loop met this step first and logged it
    delay_ = nextBackoff(delay_);
    failing_.store(true, std::memory_order_relaxed);
    http::logLine("http: Accept error: " + failure.message() + "; retrying in " +
                  formatBackoff(delay_));
    retryAt_ = now + delay_;
    return retryAt_;
}

void AcceptBackoff::succeeded(std::chrono::steady_clock::time_point attempted) {
    if (!failing_.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(lock_);
    // An attempt begun before the last failure may have taken its connection
    // before that failure, however late its loop hears of it.
    if (attempted < lastFailure_) return;
    // A zero delay makes the next failure start again at 5 ms through nextBackoff.
    failing_.store(false, std::memory_order_relaxed);
    delay_ = std::chrono::milliseconds(0);
}

asio::awaitable<Failure> acceptLoop(tcp::acceptor listener, AcceptBackoff& backoff,
                                    http::Router const& router) {
    asio::steady_timer pause(listener.get_executor());
    for (;;) {
        tcp::endpoint peer;
        // Taken before the accept is awaited, so it can be compared with lastFailure_ in
        // succeeded.
        auto attempted = std::chrono::steady_clock::now();
        auto [failure, accepted] = co_await listener.async_accept(peer, asTuple);
        if (failure) {
            if (!isTemporaryAcceptFailure(failure)) co_return Failure{failure.message()};
            // Every loop waits for the shared retry time, not a delay of its own.
            pause.expires_at(backoff.failed(failure));
            co_await pause.async_wait(asTuple);
            continue;
        }
        backoff.succeeded(attempted);
        // serveConnection is not awaited, so the loop goes straight back to accepting.
        http::serveConnection(std::move(accepted), peer, router);
    }
}

void acceptOnEveryWorker(tcp::acceptor listener, WorkerPool& workers, AcceptBackoff& backoff,
                         http::Router const& router) {
    // The protocol is read while the acceptor still owns the socket; the wrapped descriptors below
    // need it.
    auto protocol = listener.local_endpoint().protocol();
    for (std::size_t i = 0; i < workers.size(); ++i) {
        // Every worker but the last gets a close-on-exec duplicate; the last takes the original
        // through release. With 4 workers, that is three duplicates and the original, and the
        // passed-in acceptor owns nothing afterwards.
        int descriptor = i + 1 < workers.size()
                             ? ::fcntl(listener.native_handle(), F_DUPFD_CLOEXEC, 0)
                             : listener.release();
        if (descriptor < 0) {
            http::logFatal("listen tcp: dup: " +
                           std::error_code(errno, std::system_category()).message());
        }
        auto& context = workers.context(i);
        // The handler runs only when a loop ends, whether by an escaped exception or a returned
        // failure, and both end the process.
        asio::co_spawn(context,
                       acceptLoop(tcp::acceptor(context, protocol, descriptor), backoff, router),
                       [](std::exception_ptr escaped, Failure failure) {
                           http::logFatal(escaped ? "accept loop failed" : failure.message);
                       });
    }
}

}  // namespace quillet::server
