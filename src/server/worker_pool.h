// The worker threads that serve connections, one io_context each.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "http/asio.h"

namespace quillet::server {

// A connection lives on the worker that accepted it for its whole life, so
// its state needs no lock.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t count);
    ~WorkerPool();
    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    std::size_t size() const { return workers_.size(); }
    asio::io_context& context(std::size_t index) { return workers_[index]->context; }

  private:
    struct Worker {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> keepRunning =
            asio::make_work_guard(context);
        std::thread thread;
    };
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace quillet::server
