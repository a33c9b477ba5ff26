// A request body read whole into memory, and a body stream that reads it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "http/asio.h"
#include "http/body_stream.h"
#include "http/failure.h"

namespace quillet::echo {

// The bytes of a body in one or more blocks, none of them empty. A body
// whose size was announced fills as few blocks as the block cap allows;
// others grow by blocks, so no byte is ever moved once read.
class DrainedBody {
  public:
    std::span<std::string_view const> blocks() const { return views_; }
    std::uint64_t size() const { return size_; }

  private:
    friend asio::awaitable<Result<std::shared_ptr<DrainedBody const>>> drainBody(
        http::BodyStream& stream, std::uint64_t limit);

    std::vector<std::unique_ptr<char[]>> storage_;
    std::vector<std::string_view> views_;
    std::uint64_t size_ = 0;
};

// The most bytes one request body may hold in memory: 2 GiB.
inline constexpr std::uint64_t maxBodySize = std::uint64_t{1} << 31;

// Reads the stream to its end. Fails with the stream's own failure message,
// leaving the stream as it was when it failed, or with "http: request body
// too large" when the body announces more than `limit` bytes (before
// anything is read) or grows past them.
asio::awaitable<Result<std::shared_ptr<DrainedBody const>>> drainBody(
    http::BodyStream& stream, std::uint64_t limit = maxBodySize);

// A body stream over drained bytes: yields them all again from the first.
class MemoryBodyStream final : public http::BodyStream {
  public:
    explicit MemoryBodyStream(std::shared_ptr<DrainedBody const> body);

    asio::awaitable<Result<std::size_t>> read(std::span<char> into) override;
    std::optional<std::uint64_t> announcedSize() const override { return body_->size(); }

  private:
    std::shared_ptr<DrainedBody const> body_;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
};

}  // namespace quillet::echo
