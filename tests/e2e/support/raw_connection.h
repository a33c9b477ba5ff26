// A client socket for bytes that no real client sends, and a reader of replies.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quillet::e2e {

using namespace std::chrono_literals;

class RawConnection {
public:
    // Connects to the port on the host (an IPv4 or IPv6 literal); a failure
    // is a test failure, and every later call then does nothing.
    explicit RawConnection(int port, std::string const& host = "127.0.0.1");
    ~RawConnection();
    RawConnection(RawConnection const&) = delete;
    RawConnection& operator=(RawConnection const&) = delete;

    bool isConnected() const { return fd_ >= 0; }

    // Sends every byte (a test failure when the peer refuses them).
    void send(std::string_view bytes);
    // Sends a FIN: the server sees the end of the stream.
    void shutdownWrite();
    // Closes with an RST instead of a FIN.
    void reset();

    // Reads until the server closes (or resets) the connection or `limit`
    // passes; gives everything read.
    std::string readUntilClose(std::chrono::milliseconds limit = 5s);
    // Reads until the bytes read so far contain `marker`, the server closes,
    // or `limit` passes; gives everything read up to and including the
    // marker and keeps the rest for the next read.
    std::string readUntil(std::string_view marker, std::chrono::milliseconds limit = 5s);
    // Reads exactly n bytes unless the server closes or `limit` passes first.
    std::string readExactly(std::size_t n, std::chrono::milliseconds limit = 5s);
    // Reads one HTTP reply (or an interim 1xx reply) as it is on the wire:
    // its head, then its body by Content-Length, chunked framing or the
    // close. `bodyless` is for replies to HEAD.
    std::string readReply(bool bodyless = false, std::chrono::milliseconds limit = 5s);
    // True when the server closes within `limit` without sending more bytes.
    bool closesWithin(std::chrono::milliseconds limit);

private:
    // Reads what arrives within the time left into pending_; false on
    // close, failure or time-out.
    bool fill(std::chrono::steady_clock::time_point deadline);
    std::string take(std::size_t n);

    int fd_ = -1;
    std::string pending_;
    bool closed_ = false;
};

// Connects, sends the bytes, and reads until the server closes or `limit`
// passes.
std::string exchangeRaw(int port, std::string_view request, std::chrono::milliseconds limit = 5s);

// Replaces the value of the Date field, if any, with "<date>", so replies
// can be compared as whole byte strings.
std::string maskDate(std::string reply);

// The server's whole reply to a request whose path `quotedPath` names (in its
// quoted form, double quotes included), as maskDate leaves it: the reply
// line framed by its length, with `connection` (a whole field line) where the
// reply carries one.
std::string echoReply(std::string_view quotedPath, std::string_view version = "HTTP/1.1",
                      std::string_view connection = "");

}  // namespace quillet::e2e
