#include "server/worker_pool.h"

#include <algorithm>

namespace quillet::server {

WorkerPool::WorkerPool(std::size_t count) {
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
        auto worker = std::make_unique<Worker>();
        // A socket brings up the context's reactor (its epoll, event and
        // timer descriptors) now. Made lazily by the first connection handed
        // to this worker, it would need descriptors at the moment accepting
        // fails for want of them, and that failure would end serving.
        asio::ip::tcp::socket reactorStarter(worker->context);
        worker->thread = std::thread([context = &worker->context] { context->run(); });
        workers_.push_back(std::move(worker));
    }
}

WorkerPool::~WorkerPool() {
    for (auto& worker : workers_) worker->context.stop();
    for (auto& worker : workers_) worker->thread.join();
}

asio::io_context& WorkerPool::next() {
    auto& context = workers_[nextIndex_]->context;
    nextIndex_ = (nextIndex_ + 1) % workers_.size();
    return context;
}

}  // namespace quillet::server
