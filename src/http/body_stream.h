// The body of a received request as a stream of bytes, read by awaiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "http/asio.h"
#include "http/failure.h"

namespace quillet::http {

class BodyStream {
public:
    virtual ~BodyStream() = default;

    // Reads the next body bytes into `into` (which is not empty). Gives the
    // number of bytes read, 0 at the end of the body, or a failure whose
    // message is the exact text the console shows ("unexpected EOF", ...).
    // After the end or a failure, every further read gives the same outcome.
    virtual asio::awaitable<Result<std::size_t>> read(std::span<char> into) = 0;

    // The number of bytes the body will yield when it is known in advance
    // (a Content-Length), so that a reader can size its storage once.
    virtual std::optional<std::uint64_t> announcedSize() const { return std::nullopt; }
};

}  // namespace quillet::http
