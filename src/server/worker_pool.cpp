#include "server/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>

namespace quillet::server {

WorkerPool::WorkerPool(std::size_t count) {
    // Threads start with their creator's signal mask. Workers block SIGINT,
    // so an interrupt is always taken on the thread that made the pool.
    sigset_t interrupt;
    sigset_t previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
        auto worker = std::make_unique<Worker>();
        // A socket brings up the context's reactor (its epoll, event and
        // timer descriptors) now, while descriptors are there. Made lazily,
        // it could fail for want of them, and that failure would end serving.
        asio::ip::tcp::socket reactorStarter(worker->context);
        worker->thread = std::thread([context = &worker->context] { context->run(); });
        workers_.push_back(std::move(worker));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WorkerPool::~WorkerPool() {
    for (auto& worker : workers_) worker->context.stop();
    for (auto& worker : workers_) worker->thread.join();
}

}  // namespace quillet::server
