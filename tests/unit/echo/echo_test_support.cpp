/*
 * Test doubles and helpers for the echo unit tests. ScriptedBody serves a fixed list of pieces as
 * a request body, optionally ending in a failure, and RecordingReply keeps each write. readAll
 * drives a body stream to its end through runAwaitable. preamble and maskDate build and normalise
 * the expected console text. CapturedStdout points descriptor 1 at a pipe that a thread drains
 * until stop() puts the old descriptor back.
 */
#include "echo_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quillet::echo::testing {

ScriptedBody::ScriptedBody(std::vector<std::string> pieces, std::optional<std::string> failure,
                           std::optional<std::uint64_t> announced)
    : pieces_(std::move(pieces)), failure_(std::move(failure)), announced_(announced) {}

asio::awaitable<Result<std::size_t>> ScriptedBody::read(std::span<char> into) {
    // Empty pieces and used-up pieces are skipped, so an empty piece never yields a 0-byte read
    // that would look like the end of the body.
    while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
        ++piece_;
        offset_ = 0;
    }
    // After the last piece, every call gives the failure if one was scripted and 0 (the end)
    // otherwise.
    if (piece_ == pieces_.size()) {
        if (failure_) co_return Failure{*failure_};
        co_return std::size_t{0};
    }
    auto rest = std::string_view(pieces_[piece_]).substr(offset_);
    // For example, with the piece "456789" at offset 0 and a 3-byte buffer, the read copies "456",
    // and the next read gives "789".
    auto count = std::min(rest.size(), into.size());
    std::memcpy(into.data(), rest.data(), count);
    offset_ += count;
    co_return count;
}

asio::awaitable<void> RecordingReply::write(std::span<char const> bytes) {
    writes.emplace_back(bytes.data(), bytes.size());
    co_return;
}

std::string readAll(http::BodyStream& stream, std::size_t step) {
    return runAwaitable([&]() -> asio::awaitable<std::string> {
        std::string text;
        std::string buffer(step, '\0');
        for (;;) {
            auto read = co_await stream.read(buffer);
            // A failure replaces any text read so far with "failed: " and the message.
            if (!read) co_return "failed: " + read.failure().message;
            if (read.value() == 0) co_return text;
            text.append(buffer.data(), read.value());
        }
    }());
}

std::string joined(std::span<std::string_view const> pieces) {
    std::string text;
    for (auto piece : pieces) text += piece;
    return text;
}

http::ReceivedRequest post(std::string path, std::string from, std::vector<std::string> body) {
    http::ReceivedRequest request;
    request.method = "POST";
    request.target = path;
    request.url.path = std::move(path);
    request.host = "h";
    request.remoteAddress = std::move(from);
    request.body = std::make_unique<ScriptedBody>(std::move(body));
    return request;
}

std::string preamble(std::string const& from) {
    return "\n============== REQUEST START ==============\nFROM:  " + from +
           "\nDATE:  <date>\n===========================================\n";
}

std::string maskDate(std::string text) {
    constexpr std::string_view label = "\nDATE:  ";
    // Each "\nDATE:  " value is replaced up to the next line feed; without one,
    // std::string::replace clamps the count to the end of the string. The search resumes one past
    // the match, so every DATE line is masked.
    for (auto at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        auto start = at + label.size();
        text.replace(start, text.find('\n', start) - start, "<date>");
    }
    return text;
}

CapturedStdout::CapturedStdout() {
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // The flush sends text still buffered in stdout to the old descriptor instead of the pipe.
    std::fflush(stdout);
    savedStdout_ = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    readEnd_ = ends[0];
    reader_ = std::thread([this] {
        char buffer[65536];
        for (;;) {
            auto count = ::read(readEnd_, buffer, sizeof buffer);
            // read returns 0 once no write end is left open.
            if (count <= 0) return;
            text_.append(buffer, static_cast<std::size_t>(count));
        }
    });
}

CapturedStdout::~CapturedStdout() {
    stop();
}

// stop() can be called again, and the destructor calls it too. text_ is read only after the join,
// so no lock guards it.
std::string CapturedStdout::stop() {
    if (savedStdout_ >= 0) {
        // Putting the old descriptor back closes the pipe's last write end.
        ::dup2(savedStdout_, STDOUT_FILENO);
        ::close(savedStdout_);
        savedStdout_ = -1;
        reader_.join();
        ::close(readEnd_);
    }
    return text_;
}

}  // namespace quillet::echo::testing
