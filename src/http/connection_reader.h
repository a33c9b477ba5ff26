// The read side of one connection: its 4,096-byte buffer and the reading of request heads.
#pragma once

#include <cassert>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "http/asio.h"
#include "http/connection_writer.h"
#include "http/head_scanner.h"
#include "http/pooled_buffer.h"

namespace quillet::http {

// Every read of a connection goes through its buffer: bytes that arrive with
// a head (the start of a body, a pipelined request) wait there for the step
// that needs them. The buffer comes from the thread's pool at the first read
// and goes back with the reader, which an idle connection can let go of (see
// serveHttp1). Replies that wait in the connection's writer leave before it
// waits for the network. Once the stream has ended or failed it is never
// read again; asio's reactor would wait forever for a socket that reported
// EOF.
template <class Stream>
class ConnectionReader {
  public:
    static constexpr std::size_t bufferSize = PooledBuffer::size;

    ConnectionReader(Stream& stream, ConnectionWriter<Stream>& writer)
        : stream_(stream), writer_(writer) {}

    Stream& stream() { return stream_; }
    ConnectionWriter<Stream>& writer() { return writer_; }

    // The bytes read but not yet taken.
    std::span<char const> buffered() {
        if (begin_ == end_) return {};
        return {buffer_.bytes().data() + begin_, end_ - begin_};
    }

    void consume(std::size_t count) {
        assert(count <= end_ - begin_ && "consumed past the buffered bytes");
        begin_ += count;
        if (begin_ == end_) begin_ = end_ = 0;
    }

    // Reads more bytes behind the buffered ones, which move to the front of
    // the buffer first. False once the stream has ended or failed.
    asio::awaitable<bool> fill() {
        if (finished()) co_return false;
        char* buffer = buffer_.bytes().data();
        if (begin_ > 0) {
            std::memmove(buffer, buffer + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        assert(end_ < bufferSize && "filled a full buffer");
        std::size_t read = co_await readSome({buffer + end_, bufferSize - end_});
        end_ += read;
        co_return read > 0;
    }

    // Reads straight into `into`, past the buffer; for body bytes when
    // nothing is buffered. Gives 0 once the stream has ended or failed.
    asio::awaitable<std::size_t> readSome(std::span<char> into) {
        if (finished()) co_return 0;
        co_await writer_.flush();
        auto [failure, read] =
            co_await stream_.async_read_some(asio::buffer(into.data(), into.size()), asTuple);
        if (failure == asio::error::eof) {
            ended_ = true;
        } else if (failure) {
            failure_ = failure;
        }
        co_return failure ? 0 : read;
    }

    // The stream has ended cleanly (a FIN).
    bool ended() const { return ended_; }
    // The stream has ended or failed; it is not read again.
    bool finished() const { return ended_ || failure_; }
    // A network failure other than the end of the stream, or none.
    std::error_code failure() const { return failure_; }

  private:
    Stream& stream_;
    ConnectionWriter<Stream>& writer_;
    PooledBuffer buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    std::error_code failure_;
};

// The most that may be taken from a connection for one request head: the
// header size limit of 1 MiB and one more buffer.
inline constexpr std::size_t headReadLimit = 1048576 + 4096;

struct HeadRead {
    enum class Outcome {
        Head,       // `text` holds the head, up to and including its empty line
        Closed,     // the stream ended or failed before a head began
        Truncated,  // the stream ended inside a head
        TooLarge,   // no end of the head within headReadLimit bytes
    };
    Outcome outcome = Outcome::Closed;
    std::string_view text;  // valid until the reader or `longHead` is used again
};

// Reads the next request head. A head that fits the buffer is handed out in
// place; a longer one is gathered in `longHead`. After a POST, up to 4 CR or
// LF bytes that clients send after a body are skipped before the head.
template <class Stream>
asio::awaitable<HeadRead> readHead(ConnectionReader<Stream>& reader, std::string& longHead,
                                   bool afterPost) {
    int strayLineEnds = afterPost ? 4 : 0;
    HeadScanner scanner;
    longHead.clear();
    std::size_t scanned = 0;  // bytes at the front of the buffer already scanned
    for (;;) {
        auto bytes = reader.buffered();
        while (strayLineEnds > 0 && !bytes.empty() && (bytes[0] == '\r' || bytes[0] == '\n')) {
            reader.consume(1);
            --strayLineEnds;
            bytes = reader.buffered();
        }
        if (!bytes.empty()) strayLineEnds = 0;
        if (auto length = scanner.scan(bytes.subspan(scanned))) {
            std::size_t headLength = scanned + *length;
            if (longHead.size() + headLength > headReadLimit)
                co_return HeadRead{HeadRead::Outcome::TooLarge, {}};
            reader.consume(headLength);
            if (longHead.empty())
                co_return HeadRead{HeadRead::Outcome::Head, {bytes.data(), headLength}};
            longHead.append(bytes.data(), headLength);
            co_return HeadRead{HeadRead::Outcome::Head, longHead};
        }
        scanned = bytes.size();
        if (longHead.size() + scanned >= headReadLimit)
            co_return HeadRead{HeadRead::Outcome::TooLarge, {}};
        if (scanned == ConnectionReader<Stream>::bufferSize) {
            longHead.append(bytes.data(), bytes.size());
            reader.consume(bytes.size());
            scanned = 0;
        }
        bool filled = co_await reader.fill();
        if (!filled) {
            bool begun = !longHead.empty() || scanned > 0;
            co_return HeadRead{
                begun && reader.ended() ? HeadRead::Outcome::Truncated : HeadRead::Outcome::Closed,
                {}};
        }
    }
}

}  // namespace quillet::http
