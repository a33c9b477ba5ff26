// The write side of one connection: replies that wait to leave together.
#pragma once

#include <array>
#include <span>
#include <string>

#include "http/asio.h"

namespace quillet::http {

// Pipelined requests are answered in order, and their replies may wait in a
// 4,096-byte write buffer so that a batch of them leaves in one write. They
// wait only while the next request is already at hand: the connection
// flushes before it waits for the network, so a client never waits for a
// reply that sits here.
template <class Stream>
class ConnectionWriter {
  public:
    static constexpr std::size_t bufferSize = 4096;

    explicit ConnectionWriter(Stream& stream) : stream_(stream) {}

    // Writes the pieces behind whatever waits, in one write. When `mayWait`
    // and everything fits the buffer, they wait for the next write instead.
    // False once a write to the client has failed; later writes do nothing.
    asio::awaitable<bool> write(std::span<asio::const_buffer const> pieces, bool mayWait) {
        if (failed_) co_return false;
        std::size_t size = asio::buffer_size(pieces);
        if (mayWait && waiting_.size() + size <= bufferSize) {
            if (waiting_.capacity() < bufferSize) waiting_.reserve(bufferSize);
            for (auto const& piece : pieces) {
                waiting_.append(static_cast<char const*>(piece.data()), piece.size());
            }
            co_return true;
        }
        std::array<asio::const_buffer, 8> all;
        std::size_t count = 0;
        if (!waiting_.empty()) all[count++] = asio::buffer(waiting_);
        for (auto const& piece : pieces) all[count++] = piece;
        auto [failure, written] =
            co_await asio::async_write(stream_, std::span(all.data(), count), asTuple);
        waiting_.clear();
        failed_ = static_cast<bool>(failure);
        co_return !failed_;
    }

    // Sends what waits, if anything.
    asio::awaitable<bool> flush() {
        if (waiting_.empty()) co_return !failed_;
        co_return co_await write({}, false);
    }

    bool failed() const { return failed_; }

  private:
    Stream& stream_;
    std::string waiting_;
    bool failed_ = false;
};

}  // namespace quillet::http
