#include "echo/drained_body.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace quillet::echo {

namespace {

// The announced size is the client's word: a block never takes more than
// this before the bytes that fill it have arrived.
constexpr std::uint64_t largestBlock = std::uint64_t{64} << 20;
constexpr std::uint64_t smallestBlock = std::uint64_t{4} << 10;

// The size of the next block: the rest of an announced body in one block,
// else blocks that grow with the body, so few blocks hold a large one.
std::size_t nextBlockSize(std::optional<std::uint64_t> announced, std::uint64_t sizeSoFar) {
    if (announced && *announced > sizeSoFar) {
        return static_cast<std::size_t>(std::min(*announced - sizeSoFar, largestBlock));
    }
    std::uint64_t unannounced = announced ? sizeSoFar - *announced : sizeSoFar;
    return static_cast<std::size_t>(std::clamp(unannounced, smallestBlock, largestBlock));
}

// Blocks of a large body ask the kernel for 2 MiB pages: a fault per 4 KiB
// page costs as much as the copy of the bytes that fill it.
constexpr std::size_t hugePage = std::size_t{2} << 20;

void adviseHugePages(char* block, std::size_t size) {
    auto const first = (reinterpret_cast<std::uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    auto const end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(hugePage - 1);
    // Only a hint: where the kernel has no such pages, the block is as before.
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

asio::awaitable<Result<std::shared_ptr<DrainedBody const>>> drainBody(http::BodyStream& stream,
                                                                      std::uint64_t limit) {
    Failure const tooLarge{"http: request body too large"};
    auto const announced = stream.announcedSize();
    if (announced && *announced > limit) co_return tooLarge;
    auto body = std::make_shared<DrainedBody>();
    std::span<char> unused;
    bool blockHasBytes = false;
    for (;;) {
        if (unused.empty()) {
            auto size = nextBlockSize(announced, body->size_);
            body->storage_.push_back(std::make_unique_for_overwrite<char[]>(size));
            unused = {body->storage_.back().get(), size};
            adviseHugePages(unused.data(), size);
            blockHasBytes = false;
        }
        auto read = co_await stream.read(unused);
        if (!read) co_return read.failure();
        std::size_t count = read.value();
        if (count == 0) break;
        assert(count <= unused.size() && "body stream read past the buffer it was given");
        if (count > limit - body->size_) co_return tooLarge;
        if (blockHasBytes) {
            auto& last = body->views_.back();
            last = {last.data(), last.size() + count};
        } else {
            body->views_.emplace_back(unused.data(), count);
            blockHasBytes = true;
        }
        body->size_ += count;
        unused = unused.subspan(count);
    }
    if (!blockHasBytes) body->storage_.pop_back();
    co_return std::shared_ptr<DrainedBody const>(std::move(body));
}

MemoryBodyStream::MemoryBodyStream(std::shared_ptr<DrainedBody const> body)
    : body_(std::move(body)) {}

asio::awaitable<Result<std::size_t>> MemoryBodyStream::read(std::span<char> into) {
    auto const blocks = body_->blocks();
    std::size_t count = 0;
    while (count < into.size() && block_ < blocks.size()) {
        auto rest = blocks[block_].substr(offset_);
        auto taken = std::min(rest.size(), into.size() - count);
        std::memcpy(into.data() + count, rest.data(), taken);
        count += taken;
        offset_ += taken;
        if (offset_ == blocks[block_].size()) {
            ++block_;
            offset_ = 0;
        }
    }
    co_return count;
}

}  // namespace quillet::echo
