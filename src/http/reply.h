// The reply writer of an HTTP/1.x exchange: gathers the body, frames it and writes it.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>
#include <string>

#include "http/asio.h"
#include "http/body_streams.h"
#include "http/http_date.h"
#include "http/reply_head.h"
#include "http/reply_writer.h"

namespace quillet::http {

// The reply buffer: a body that fits goes out with a length, one that does
// not goes out as it comes (chunked on 1.1, up to the close on 1.0).
inline constexpr std::size_t replyBufferSize = 2048;

// One reply. A built-in answer sets `status` and `fields` before writing; a
// handler only writes. The head goes out with the first bytes that leave the
// buffer, or with the whole body from finish(); head and body always leave
// in one write.
template <class Stream>
class Http1Reply final : public ReplyWriter {
  public:
    Http1Reply(Stream& stream, ReplyRequest const& request, std::span<char, replyBufferSize> buffer,
               std::string& headText, ContinueState& continueState)
        : stream_(stream),
          request_(request),
          buffer_(buffer),
          headText_(headText),
          continueState_(continueState) {}

    int status = 200;
    HeaderFields fields;
    bool closeAfter = false;  // close after this reply; said in the head if set before it goes out

    // Gathers like a 2,048-byte write buffer: bytes that do not fit push out
    // what is buffered (topped up first), and a write larger than the free
    // space of an empty buffer goes straight out.
    asio::awaitable<void> write(std::span<char const> bytes) override {
        while (bytes.size() > replyBufferSize - buffered_ && !failed_) {
            if (buffered_ == 0) {
                co_await sendOut(bytes);
                co_return;
            }
            std::size_t room = replyBufferSize - buffered_;
            std::memcpy(buffer_.data() + buffered_, bytes.data(), room);
            bytes = bytes.subspan(room);
            buffered_ = replyBufferSize;
            co_await sendOut(std::span<char const>(buffer_.data(), buffered_));
            buffered_ = 0;
        }
        if (failed_) co_return;
        std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
    }

    // Completes the reply once the handler has returned: the head with the
    // length of the whole body when nothing went out yet, else the rest of
    // the body and, when chunked, the zero-size chunk.
    asio::awaitable<void> finish() {
        if (failed_) co_return;
        std::span<char const> rest(buffer_.data(), buffered_);
        buffered_ = 0;
        co_await send(rest, true);
    }

    // The connection closes after this reply (or the client could not be reached).
    bool closesConnection() const { return failed_ || framing_.closeAfter || closeAfter; }

  private:
    asio::awaitable<void> sendOut(std::span<char const> bytes) { co_await send(bytes, false); }

    asio::awaitable<void> send(std::span<char const> bytes, bool last) {
        std::array<asio::const_buffer, 4> pieces;
        std::size_t count = 0;
        if (!headSent_) {
            headText_.clear();
            framing_ = writeReplyHead(headText_, request_,
                                      ReplyStart{status, &fields, bytes, last, closeAfter},
                                      currentHttpDate());
            headSent_ = true;
            continueState_.allowed = false;
            pieces[count++] = asio::buffer(headText_);
        }
        if (framing_.sendsBody && !bytes.empty()) {
            if (framing_.chunked) {
                auto end = std::to_chars(chunkLine_, chunkLine_ + 16, bytes.size(), 16).ptr;
                *end++ = '\r';
                *end++ = '\n';
                pieces[count++] =
                    asio::buffer(chunkLine_, static_cast<std::size_t>(end - chunkLine_));
            }
            pieces[count++] = asio::buffer(bytes.data(), bytes.size());
            if (framing_.chunked) pieces[count++] = asio::buffer("\r\n", 2);
        }
        if (last && framing_.chunked) {
            // The line end of the data and the last chunk share one piece.
            if (framing_.sendsBody && !bytes.empty()) --count;
            pieces[count++] = framing_.sendsBody && !bytes.empty()
                                  ? asio::buffer("\r\n0\r\n\r\n", 7)
                                  : asio::buffer("0\r\n\r\n", 5);
        }
        if (count == 0) co_return;
        auto [failure, written] =
            co_await asio::async_write(stream_, std::span(pieces.data(), count), asTuple);
        if (failure) failed_ = true;
    }

    Stream& stream_;
    ReplyRequest request_;
    std::span<char, replyBufferSize> buffer_;
    std::string& headText_;
    ContinueState& continueState_;
    std::size_t buffered_ = 0;
    bool headSent_ = false;
    bool failed_ = false;
    ReplyFraming framing_;
    char chunkLine_[20];
};

}  // namespace quillet::http
