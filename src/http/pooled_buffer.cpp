#include "http/pooled_buffer.h"

#include <memory>
#include <utility>
#include <vector>

namespace quillet::http {

namespace {

// A thread keeps this many free buffers at most (256 KiB); beyond that, a
// buffer given up goes back to the allocator, so a burst of busy connections
// does not pin its memory for good.
constexpr std::size_t freeLimit = 64;

// Past this many buffers held by the connections of a thread (512 KiB), the
// idle ones give theirs back.
constexpr std::ptrdiff_t heldLimit = 128;

thread_local std::ptrdiff_t heldCount = 0;

std::vector<std::unique_ptr<char[]>>& freeBuffers() {
    // Reserved up front, so that giving a buffer back never allocates.
    thread_local std::vector<std::unique_ptr<char[]>> buffers = [] {
        std::vector<std::unique_ptr<char[]>> reserved;
        reserved.reserve(freeLimit);
        return reserved;
    }();
    return buffers;
}

}  // namespace

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept {
    if (this != &other) {
        release();
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

std::span<char, PooledBuffer::size> PooledBuffer::bytes() {
    if (block_ == nullptr) {
        ++heldCount;
        auto& buffers = freeBuffers();
        if (buffers.empty()) {
            block_ = std::make_unique_for_overwrite<char[]>(size).release();
        } else {
            block_ = buffers.back().release();
            buffers.pop_back();
        }
    }
    return std::span<char, size>(block_, size);
}

void PooledBuffer::release() {
    if (block_ == nullptr) return;
    --heldCount;
    std::unique_ptr<char[]> block(std::exchange(block_, nullptr));
    auto& buffers = freeBuffers();
    if (buffers.size() < freeLimit) buffers.push_back(std::move(block));
}

bool PooledBuffer::runningShort() {
    return heldCount >= heldLimit;
}

}  // namespace quillet::http
