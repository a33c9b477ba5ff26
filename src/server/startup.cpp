#include "server/startup.h"

#include <unistd.h>

#include <csignal>
#include <string_view>
#include <thread>

#include "echo/console.h"
#include "echo/request_handler.h"
#include "http/log.h"
#include "http/router.h"
#include "server/listener.h"
#include "server/worker_pool.h"

namespace quillet::server {

std::string startupLine(ServerSettings const& settings) {
    return "quillet Server is listening on port " + std::to_string(settings.port) +
           (settings.withTLS ? " using https\n" : " using http\n");
}

void installSignalHandlers() {
    std::signal(SIGPIPE, SIG_IGN);
    // Installed even when the shell started us with SIGINT ignored, as it does
    // for background jobs of a script.
    std::signal(SIGINT, [](int) { ::_exit(2); });
}

void runServer(ServerSettings const& settings) {
    http::defaultRouter().handle("/", echo::requestHandler);

    std::string line = startupLine(settings);
    std::string_view pieces[] = {line};
    echo::writeOutput(pieces);

    asio::io_context acceptContext{1};
    auto listener = openListener(acceptContext, settings.port);
    if (!listener) http::logFatal(listener.failure().message);
    if (settings.withTLS) {
        listener.value().close();
        http::logFatal("TLS mode is not available in this build");
    }

    WorkerPool workers(std::thread::hardware_concurrency());
    AcceptBackoff backoff;
    acceptOnEveryWorker(std::move(listener.value()), workers, backoff, http::defaultRouter());
    // The workers serve from here on; this thread is left to take SIGINT.
    for (;;) ::pause();
}

}  // namespace quillet::server
