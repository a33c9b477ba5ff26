// Drives a ChunkedDecoder the way a connection does, for the unit tests and
// the fuzz target: wire bytes arrive in reads of chosen sizes into a buffer
// of the decoder's size, and the connection ends after the last byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "http/chunked_decoder.h"

namespace quillet::http::testing {

inline constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

struct ChunkedOutcome {
    std::string body;
    HeaderFields trailers;
    std::string failure;
    std::string leftover;  // bytes after the body, untaken
    std::string broken;    // a broken promise of the decoder, empty when it kept them all
    bool operator==(ChunkedOutcome const&) const = default;
};

// Read number i takes at most readLimits[i] bytes, the last limit standing
// for all later reads; the outcome holds the body only when it succeeded.
inline ChunkedOutcome feedChunked(std::string_view wire, std::span<std::size_t const> readLimits) {
    ChunkedDecoder decoder;
    ChunkedOutcome outcome;
    std::string buffer;
    std::size_t offered = 0;
    for (std::size_t read = 0;; ++read) {
        std::size_t const room = ChunkedDecoder::bufferSize - buffer.size();
        std::size_t const limit = readLimits[std::min(read, readLimits.size() - 1)];
        std::size_t const take = std::min({wire.size() - offered, room, limit});
        buffer.append(wire.substr(offered, take));
        offered += take;
        bool const ended = offered == wire.size();

        auto step = decoder.decode(buffer, ended);
        if (!step) return {.failure = step.failure().message};
        auto [consumed, data] = step.value();
        if (consumed > buffer.size()) return {.broken = "took more bytes than offered"};
        if (!data.empty() &&
            (data.data() < buffer.data() || data.data() + data.size() > buffer.data() + consumed)) {
            return {.broken = "data outside the bytes taken"};
        }
        outcome.body.append(data.data(), data.size());
        buffer.erase(0, consumed);
        if (decoder.finished()) break;
        if (consumed == 0 && (ended || buffer.size() == ChunkedDecoder::bufferSize)) {
            return {.broken = "neither progressed nor failed"};
        }
    }
    outcome.trailers = decoder.trailers();
    outcome.leftover = buffer + std::string(wire.substr(offered));
    return outcome;
}

}  // namespace quillet::http::testing
