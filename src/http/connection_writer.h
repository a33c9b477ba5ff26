// The write side of one connection: replies that wait to leave together.
#pragma once

#include <array>
#include <cstring>
#include <span>

#include "http/asio.h"
#include "http/pooled_buffer.h"

namespace quillet::http {

// Pipelined requests are answered in order, and their replies may wait in a
// 4,096-byte write buffer, taken from the thread's pool while they wait, so
// that a batch of them leaves in one write. They wait only while the next
// request is already at hand: the connection flushes before it waits for the
// network, so a client never waits for a reply that sits here.
template <class Stream>
class ConnectionWriter {
  public:
    static constexpr std::size_t bufferSize = PooledBuffer::size;

    explicit ConnectionWriter(Stream& stream) : stream_(stream) {}

    // Writes the pieces behind whatever waits, in one write. When `mayWait`
    // and everything fits the buffer, they wait for the next write instead.
    // False once a write to the client has failed; later writes do nothing.
    asio::awaitable<bool> write(std::span<asio::const_buffer const> pieces, bool mayWait) {
        if (failed_) co_return false;
        std::size_t size = asio::buffer_size(pieces);
        if (mayWait && waitingSize_ + size <= bufferSize) {
            char* end = waiting_.bytes().data() + waitingSize_;
            for (auto const& piece : pieces) {
                std::memcpy(end, piece.data(), piece.size());
                end += piece.size();
            }
            waitingSize_ += size;
            co_return true;
        }
        std::array<asio::const_buffer, 8> all;
        std::size_t count = 0;
        if (waitingSize_ > 0) all[count++] = asio::buffer(waiting_.bytes().data(), waitingSize_);
        for (auto const& piece : pieces) all[count++] = piece;
        auto [failure, written] =
            co_await asio::async_write(stream_, std::span(all.data(), count), asTuple);
        waitingSize_ = 0;
        waiting_.release();
        failed_ = static_cast<bool>(failure);
        co_return !failed_;
    }

    // Sends what waits, if anything.
    asio::awaitable<bool> flush() {
        if (waitingSize_ == 0) co_return !failed_;
        co_return co_await write({}, false);
    }

    bool failed() const { return failed_; }

  private:
    Stream& stream_;
    PooledBuffer waiting_;
    std::size_t waitingSize_ = 0;
    bool failed_ = false;
};

}  // namespace quillet::http
