// The dump of any request that parses: the head ends in its one empty line,
// the body follows it unchanged or in chunks that decode to it, and the
// console report shows the head.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chunked_feed.h"
#include "echo/report.h"
#include "echo/request_dump.h"
#include "http/head_parser.h"

namespace {

using namespace quillet;

[[noreturn]] void fail(char const* why) {
    std::fprintf(stderr, "property broken: %s\n", why);
    std::abort();
}

// Yields the body in reads of at most `step` bytes, announcing its size when asked to.
class MemoryBody final : public http::BodyStream {
  public:
    // The stream only views the caller's bytes, which must outlive it. The size is announced only
    // when asked.
    MemoryBody(std::string_view bytes, std::size_t step, bool announce)
        : rest_(bytes),
          step_(step),
          announced_(announce ? std::optional(bytes.size()) : std::nullopt) {}

    // Each read copies the smallest of the buffer size, the bytes left, and the step, and it never
    // suspends. Once every byte has been given out it returns 0, which ends the body.
    asio::awaitable<Result<std::size_t>> read(std::span<char> into) override {
        auto count = std::min({into.size(), rest_.size(), step_});
        std::memcpy(into.data(), rest_.data(), count);
        rest_.remove_prefix(count);
        co_return count;
    }
    std::optional<std::uint64_t> announcedSize() const override { return announced_; }

  private:
    std::string_view rest_;
    std::size_t step_;
    std::optional<std::uint64_t> announced_;
};

// Drives one awaitable to its end on a fresh io_context. An exception aborts through fail, so
// outcome is set by the time run returns.
template <class T>
T run(asio::awaitable<T> awaitable) {
    asio::io_context context;
    std::optional<T> outcome;
    auto keep = [&](asio::awaitable<T> inner) -> asio::awaitable<void> {
        outcome.emplace(co_await std::move(inner));
    };
    asio::co_spawn(context, keep(std::move(awaitable)), [](std::exception_ptr thrown) {
        if (thrown) fail("the dump threw");
    });
    context.run();
    return std::move(*outcome);
}

std::string joined(std::span<std::string_view const> pieces) {
    std::string text;
    for (auto piece : pieces) text += piece;
    return text;
}

// The joined pieces must start with the head, and the head's first CRLFCRLF must be its last four
// bytes. Everything after the head is the body as written.
void checkDump(echo::RequestDump const& dump, bool chunked, std::string_view body, bool color) {
    std::vector<std::string_view> pieces;
    dump.appendPieces(pieces);
    std::string text = joined(pieces);
    std::string_view head = dump.head();
    if (!std::string_view(text).starts_with(head)) fail("the dump does not begin with its head");
    if (head.size() < 4 || head.find("\r\n\r\n") != head.size() - 4) {
        fail("the head does not end at its first empty line");
    }
    std::string_view written = std::string_view(text).substr(head.size());
    // Written chunked, the rest must decode in one read to exactly the body, with nothing left
    // over.
    if (chunked) {
        std::size_t const whole[] = {http::testing::unlimited};
        auto decoded = http::testing::feedChunked(written, whole);
        if (!decoded.broken.empty() || !decoded.failure.empty() || decoded.body != body ||
            !decoded.leftover.empty()) {
            fail("the chunked body does not decode to the body");
        }
    } else if (written != body) {
        fail("the plain body differs from the body");
    }

    // The head without its final CRLFCRLF, ending in one newline, must appear in the report as one
    // run. For example, GET / HTTP/1.1 followed by CRLFCRLF gives the block GET / HTTP/1.1 with a
    // single LF.
    std::vector<std::string_view> report;
    echo::appendReport(report, {std::nullopt, pieces, "127.0.0.1:1", "now"}, color);
    std::string block(head.substr(0, head.size() - 4));
    if (!block.ends_with('\n')) block += '\n';
    if (joined(report).find(block) == std::string::npos) fail("the report does not show the head");
}

}  // namespace

// The first byte chooses how the body arrives (read size, announced or not)
// and whether the report is coloured; the rest is a head and, after its
// empty line, the decoded body.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // From the first byte, the low six bits give a read step of 1 to 64, bit 0x40 asks for an
    // announced size, and bit 0x80 asks for colour.
    if (size < 1) return 0;
    std::string_view input(reinterpret_cast<char const*>(data) + 1, size - 1);
    // The head runs to its first empty line. Inputs without one, or with a head that parseHead
    // refuses, are skipped.
    auto headEnd = input.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return 0;
    auto parsed = http::parseHead(input.substr(0, headEnd + 4));
    if (!parsed) return 0;
    auto& [request, framing, length] = parsed.value();
    std::string_view body = input.substr(headEnd + 4);
    // With no framing the body is empty, and length framing cuts it to the stated length, or
    // shorter if the input ends early. Chunked framing takes every remaining byte as the decoded
    // body.
    if (framing == http::BodyFraming::None) body = {};
    if (framing == http::BodyFraming::Length) body = body.substr(0, length);
    if (framing != http::BodyFraming::None) {
        request.body = std::make_unique<MemoryBody>(body, (data[0] & 0x3F) + 1, data[0] & 0x40);
    }

    // The flag follows the codings, not the framing, so a HEAD request with chunked coding has an
    // empty body, and its written rest must still decode as chunked.
    bool const chunked = !request.transferCodings.empty();
    auto dump = run(echo::dumpRequest(request));
    if (!dump) fail("a body that reads fails the dump");
    checkDump(dump.value(), chunked, body, data[0] & 0x80);
    // Afterwards the request's body must yield the whole body again from its start. The buffer is
    // one byte larger than the body, so a longer read would show as a mismatch.
    if (framing != http::BodyFraming::None) {
        std::string again(body.size() + 1, '\0');
        auto read = run(request.body->read(again));
        if (!read || std::string_view(again).substr(0, read.value()) != body) {
            fail("the request does not read its body again");
        }
    }
    return 0;
}
