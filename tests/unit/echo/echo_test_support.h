// In-memory body streams, a captured standard output and a runner for
// awaitables, for the echo handler's tests.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "http/asio.h"
#include "http/body_stream.h"
#include "http/received_request.h"
#include "http/reply_writer.h"

namespace quillet::echo::testing {

// Yields the given pieces one read at a time (a read never takes more than
// the piece that is next, nor more than it is given), then the end of the
// body or, when `failure` is set, that failure on every later read.
class ScriptedBody final : public http::BodyStream {
  public:
    ScriptedBody(std::vector<std::string> pieces, std::optional<std::string> failure = {},
                 std::optional<std::uint64_t> announced = {});

    asio::awaitable<Result<std::size_t>> read(std::span<char> into) override;
    std::optional<std::uint64_t> announcedSize() const override { return announced_; }

  private:
    std::vector<std::string> pieces_;
    std::optional<std::string> failure_;
    std::optional<std::uint64_t> announced_;
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;
};

// Collects every reply write.
class RecordingReply final : public http::ReplyWriter {
  public:
    asio::awaitable<void> write(std::span<char const> bytes) override;
    std::vector<std::string> writes;
};

// Runs the awaitable on a fresh io_context to its end; rethrows what it threw.
template <class T>
T runAwaitable(asio::awaitable<T> awaitable) {
    asio::io_context context;
    std::exception_ptr thrown;
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(context, std::move(awaitable), [&](std::exception_ptr e) { thrown = e; });
        context.run();
        if (thrown) std::rethrow_exception(thrown);
    } else {
        // co_spawn hands values on only when they can be default-constructed.
        std::optional<T> outcome;
        auto keep = [&](asio::awaitable<T> inner) -> asio::awaitable<void> {
            outcome.emplace(co_await std::move(inner));
        };
        asio::co_spawn(context, keep(std::move(awaitable)),
                       [&](std::exception_ptr e) { thrown = e; });
        context.run();
        if (thrown) std::rethrow_exception(thrown);
        return std::move(*outcome);
    }
}

// Reads a whole stream, asking for `step` bytes at a time.
std::string readAll(http::BodyStream& stream, std::size_t step);

// The pieces joined into one text.
std::string joined(std::span<std::string_view const> pieces);

// A POST of `path` (as target and decoded path) with Host "h" from the
// address, its body arriving in the pieces given.
http::ReceivedRequest post(std::string path, std::string from, std::vector<std::string> body);

// The report's lines from the banner to the rule, for the client address,
// with the time masked as maskDate does.
std::string preamble(std::string const& from);

// Every DATE line's time becomes "<date>".
std::string maskDate(std::string text);

// Points standard output at a pipe that a thread drains, until stop().
class CapturedStdout {
  public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(CapturedStdout const&) = delete;
    CapturedStdout& operator=(CapturedStdout const&) = delete;

    // Puts standard output back and gives everything written meanwhile.
    std::string stop();

  private:
    int savedStdout_ = -1;
    int readEnd_ = -1;
    std::string text_;
    std::thread reader_;
};

}  // namespace quillet::echo::testing
