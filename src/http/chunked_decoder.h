// Decodes a chunked request body incrementally, without I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "http/failure.h"
#include "http/received_request.h"

namespace quillet::http {

// The caller owns the connection's read buffer and offers the decoder the
// bytes buffered so far; the decoder says how many it took and which of them
// are body data. Failures carry the exact texts a reader of the body sees
// ("invalid byte in chunk length", "unexpected EOF", ...).
class ChunkedDecoder {
  public:
    // The connection's read buffer: a size line, or a trailer section, that
    // does not fit into it is refused.
    static constexpr std::size_t bufferSize = 4096;

    struct Step {
        std::size_t consumed = 0;    // input bytes taken, data included
        std::span<char const> data;  // body bytes among them, a subspan of the input
    };

    // Takes what it can from the front of `input`; `ended` says that the
    // connection has ended right after these bytes. A step that consumed
    // nothing and is not finished() needs more bytes: the caller reads more
    // and calls again with the untaken bytes at the front of its buffer, so
    // that a full buffer (bufferSize bytes) tells the decoder that a line
    // cannot grow any more.
    Result<Step> decode(std::span<char const> input, bool ended);

    // The zero-size chunk and the trailer section have been taken.
    bool finished() const;

    // The trailer fields read after the last chunk, canonical names as for
    // header fields; complete once finished().
    HeaderFields& trailers();

  private:
    // What the decoder waits for next.
    enum class ChunkState { SizeLine, Data, DataCrlf, LastChunkEnd, Trailer, Finished };

    ChunkState state_ = ChunkState::SizeLine;
    std::uint64_t bytesLeft_ = 0;  // of the current chunk's data
    HeaderFields trailers_;
};

}  // namespace quillet::http
