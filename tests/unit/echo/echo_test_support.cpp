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
    while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
        ++piece_;
        offset_ = 0;
    }
    if (piece_ == pieces_.size()) {
        if (failure_) co_return Failure{*failure_};
        co_return std::size_t{0};
    }
    auto rest = std::string_view(pieces_[piece_]).substr(offset_);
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

CapturedStdout::CapturedStdout() {
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::fflush(stdout);
    savedStdout_ = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    readEnd_ = ends[0];
    reader_ = std::thread([this] {
        char buffer[65536];
        for (;;) {
            auto count = ::read(readEnd_, buffer, sizeof buffer);
            if (count <= 0) return;
            text_.append(buffer, static_cast<std::size_t>(count));
        }
    });
}

CapturedStdout::~CapturedStdout() {
    stop();
}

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
