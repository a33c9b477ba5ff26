#include "server/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace {

using quillet::server::WorkerPool;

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

// The accept loop makes each new connection's socket on a worker while
// descriptors may have run out; that must not need descriptors of its own,
// or a failure that should only delay accepting would end serving.
TEST(WorkerPool, TakesSocketsWhenDescriptorsHaveRunOut) {
    WorkerPool workers(3);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit exhausted = original;
    exhausted.rlim_cur = lowestFreeDescriptor();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    std::string failure;
    for (int i = 0; i < 3 && failure.empty(); ++i) {
        try {
            asio::ip::tcp::socket socket(workers.next());
        } catch (std::system_error const& error) {
            failure = error.what();
        }
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_EQ(failure, "");
}

}  // namespace
