#include "server/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <system_error>

namespace {

using quillet::server::WorkerPool;

bool blocksInterrupts() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGINT) == 1;
}

// The lowest descriptor number not in use: with the limit set there, no
// new descriptor can be opened.
rlim_t lowestFreeDescriptor() {
    std::set<rlim_t> open;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        open.insert(std::stoul(entry.path().filename()));
    }
    rlim_t lowest = 0;
    while (open.count(lowest) != 0) ++lowest;
    return lowest;
}

// A worker accepts new connections while descriptors may have run out;
// that must not need descriptors for its reactor, or a failure that should
// only delay accepting would end serving.
TEST(WorkerPool, TakesSocketsWhenDescriptorsHaveRunOut) {
    WorkerPool workers(3);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit exhausted = original;
    exhausted.rlim_cur = lowestFreeDescriptor();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    std::string failure;
    for (std::size_t i = 0; i < workers.size() && failure.empty(); ++i) {
        try {
            asio::ip::tcp::socket socket(workers.context(i));
        } catch (std::system_error const& error) {
            failure = error.what();
        }
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_EQ(failure, "");
}

// An interrupt is taken on the thread that made the pool, never on a
// worker, and that thread still takes it.
TEST(WorkerPool, LeavesInterruptsToTheThreadThatMadeIt) {
    WorkerPool workers(2);
    for (std::size_t i = 0; i < workers.size(); ++i) {
        std::promise<bool> blocked;
        asio::post(workers.context(i), [&] { blocked.set_value(blocksInterrupts()); });
        EXPECT_TRUE(blocked.get_future().get()) << "worker " << i;
    }
    EXPECT_FALSE(blocksInterrupts());
}

}  // namespace
