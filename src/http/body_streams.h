// The HTTP/1.x request bodies: by Content-Length, chunked, and behind an
// expectation to continue.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "http/body_stream.h"
#include "http/chunked_decoder.h"
#include "http/connection_reader.h"

namespace quillet::http {

// The failure of a body whose connection stopped before the body's end.
template <class Stream>
Failure cutOffBody(ConnectionReader<Stream> const& reader) {
    if (reader.failure()) return Failure{reader.failure().message()};
    return Failure{"unexpected EOF"};
}

// Exactly `length` bytes from the connection.
template <class Stream>
class LengthBody final : public BodyStream {
  public:
    LengthBody(ConnectionReader<Stream>& reader, std::uint64_t length)
        : reader_(reader), length_(length), left_(length) {}

    asio::awaitable<Result<std::size_t>> read(std::span<char> into) override {
        if (failure_) co_return *failure_;
        if (left_ == 0) co_return std::size_t{0};
        into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left_)));
        auto buffered = reader_.buffered();
        std::size_t count = 0;
        if (!buffered.empty()) {
            count = std::min(into.size(), buffered.size());
            std::memcpy(into.data(), buffered.data(), count);
            reader_.consume(count);
        } else {
            count = co_await reader_.readSome(into);
        }
        if (count == 0) {
            failure_ = cutOffBody(reader_);
            co_return *failure_;
        }
        left_ -= count;
        co_return count;
    }

    std::optional<std::uint64_t> announcedSize() const override { return length_; }

  private:
    ConnectionReader<Stream>& reader_;
    std::uint64_t length_;
    std::uint64_t left_;
    std::optional<Failure> failure_;
};

// A chunked body, decoded from the connection's buffer; its trailer fields
// go to `trailers` once the last chunk and the trailer section are read.
template <class Stream>
class ChunkedBody final : public BodyStream {
  public:
    ChunkedBody(ConnectionReader<Stream>& reader, HeaderFields& trailers)
        : reader_(reader), trailers_(trailers) {}

    asio::awaitable<Result<std::size_t>> read(std::span<char> into) override {
        for (;;) {
            if (failure_) co_return *failure_;
            if (!pending_.empty()) {
                std::size_t count = std::min(into.size(), pending_.size());
                std::memcpy(into.data(), pending_.data(), count);
                pending_ = pending_.subspan(count);
                co_return count;
            }
            if (decoder_.finished()) {
                if (!trailersTaken_) trailers_ = std::move(decoder_.trailers());
                trailersTaken_ = true;
                co_return std::size_t{0};
            }
            co_await decodeMore();
        }
    }

  private:
    // Takes the next chunk data, or reads more when the decoder needs it.
    // The data stays in the connection's buffer until handed out: the
    // buffer is only refilled once nothing is pending.
    asio::awaitable<void> decodeMore() {
        auto step = decoder_.decode(reader_.buffered(), reader_.ended());
        if (!step) {
            failure_ = step.failure();
            co_return;
        }
        reader_.consume(step.value().consumed);
        pending_ = step.value().data;
        if (step.value().consumed > 0 || decoder_.finished()) co_return;
        assert(!reader_.ended() && "the decoder asked for bytes after the end of the stream");
        assert(reader_.buffered().size() < ChunkedDecoder::bufferSize &&
               "the decoder asked for more than a full buffer");
        bool filled = co_await reader_.fill();
        if (!filled && reader_.failure()) failure_ = cutOffBody(reader_);
    }

    ConnectionReader<Stream>& reader_;
    HeaderFields& trailers_;
    ChunkedDecoder decoder_;
    std::span<char const> pending_;
    std::optional<Failure> failure_;
    bool trailersTaken_ = false;
};

// Whether the interim 100 Continue went out, and whether it still may: once
// the final reply has begun, it may not.
struct ContinueState {
    bool allowed = true;
    bool sent = false;
};

// A body whose client waits to be told to continue: the first read sends the
// interim reply before it reads.
template <class Stream>
class ContinueBody final : public BodyStream {
  public:
    ContinueBody(Stream& stream, std::unique_ptr<BodyStream> body, ContinueState& state)
        : stream_(stream), body_(std::move(body)), state_(state) {}

    asio::awaitable<Result<std::size_t>> read(std::span<char> into) override {
        if (state_.allowed && !state_.sent) {
            state_.sent = true;
            static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
            // A failed write shows up as the failure of the read that follows.
            co_await asio::async_write(stream_, asio::buffer(interim), asTuple);
        }
        co_return co_await body_->read(into);
    }

    std::optional<std::uint64_t> announcedSize() const override { return body_->announcedSize(); }

  private:
    Stream& stream_;
    std::unique_ptr<BodyStream> body_;
    ContinueState& state_;
};

// Reads and drops what is left of a body, up to `limit` bytes, through
// `scratch`. True when the body ended within the limit; false when more
// followed or reading failed, and the rest of the body is still on the wire.
inline asio::awaitable<bool> discardBody(BodyStream& body, std::uint64_t limit,
                                         std::span<char> scratch) {
    std::uint64_t discarded = 0;
    for (;;) {
        auto read = co_await body.read(scratch);
        if (!read) co_return false;
        if (read.value() == 0) co_return true;
        discarded += read.value();
        if (discarded > limit) co_return false;
    }
}

}  // namespace quillet::http
