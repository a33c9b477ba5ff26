#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>

#include <gtest/gtest.h>

namespace quillet::e2e {

namespace {

using Clock = std::chrono::steady_clock;

bool containsNoCase(std::string_view text, std::string_view word) {
    auto found = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return found != text.end();
}

// The value of a field in a reply head (names compared without case), or "".
std::string fieldValue(std::string_view head, std::string_view name) {
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        auto line = head.substr(start, end - start);
        auto colon = line.find(':');
        if (colon != std::string_view::npos && colon == name.size() &&
            containsNoCase(line.substr(0, colon), name)) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        start = end + 2;
    }
    return "";
}

}  // namespace

RawConnection::RawConnection(int port, std::string const& host) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
    } else {
        ADD_FAILURE() << "not an address: " << host;
        return;
    }
    fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Sends never block a test for long: a server that stops reading makes
    // send give up after 10 s.
    timeval sendLimit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ADD_FAILURE() << "connect to " << host << ":" << port << ": " << std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void RawConnection::send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the server closed: what it sent is still readable
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void RawConnection::shutdownWrite() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void RawConnection::reset() {
    if (fd_ < 0) return;
    linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd_);
    fd_ = -1;
}

bool RawConnection::fill(Clock::time_point deadline) {
    if (fd_ < 0 || closed_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready <= 0) return false;
    char buffer[65536];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
        closed_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

std::string RawConnection::take(std::size_t n) {
    std::string taken = pending_.substr(0, n);
    pending_.erase(0, n);
    return taken;
}

std::string RawConnection::readUntilClose(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (fill(deadline)) {
    }
    return take(pending_.size());
}

std::string RawConnection::readUntil(std::string_view marker, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto found = pending_.find(marker);
        if (found != std::string::npos) return take(found + marker.size());
        if (!fill(deadline)) return take(pending_.size());
    }
}

std::string RawConnection::readExactly(std::size_t n, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (pending_.size() < n && fill(deadline)) {
    }
    return take(std::min(n, pending_.size()));
}

bool RawConnection::closesWithin(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (fill(deadline)) {
    }
    return closed_ && pending_.empty();
}

std::string RawConnection::readReply(bool bodyless, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    std::string reply = readUntil("\r\n\r\n", left());
    if (reply.size() < 12 || !reply.ends_with("\r\n\r\n")) return reply;
    int status = std::atoi(reply.c_str() + 9);
    if (bodyless || status < 200 || status == 204 || status == 304) return reply;
    if (containsNoCase(fieldValue(reply, "Transfer-Encoding"), "chunked")) {
        for (;;) {
            std::string sizeLine = readUntil("\r\n", left());
            reply += sizeLine;
            if (!sizeLine.ends_with("\r\n")) return reply;
            auto size = std::strtoull(sizeLine.c_str(), nullptr, 16);
            if (size == 0) return reply + readUntil("\r\n", left());  // no trailers sent
            reply += readExactly(size + 2, left());
        }
    }
    std::string length = fieldValue(reply, "Content-Length");
    if (!length.empty()) return reply + readExactly(std::stoull(length), left());
    return reply + readUntilClose(left());
}

std::string exchangeRaw(int port, std::string_view request, std::chrono::milliseconds limit) {
    RawConnection connection(port);
    connection.send(request);
    return connection.readUntilClose(limit);
}

std::string maskDate(std::string reply) {
    static std::regex const date("\r\nDate: [^\r]*\r\n");
    return std::regex_replace(reply, date, "\r\nDate: <date>\r\n");
}

std::string echoReply(std::string_view quotedPath, std::string_view version, std::string_view connection) {
    std::string body = "Response from dummy server, " + std::string(quotedPath);
    return std::string(version) + " 200 OK\r\nDate: <date>\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n" + std::string(connection) + "\r\n" + body;
}

}  // namespace quillet::e2e
