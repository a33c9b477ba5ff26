// ChunkedDecoder on any bytes: cutting the same wire bytes into reads of
// other sizes never changes the outcome, the decoder keeps its promises on
// what it takes and hands out, and a body it decoded, written again in
// chunks of another size, decodes to the same bytes.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chunked_feed.h"

namespace {

[[noreturn]] void fail(char const* why) {
    std::fprintf(stderr, "property broken: %s\n", why);
    std::abort();
}

// `body` in chunks of `chunkSize` bytes (the last may be shorter), with an
// empty trailer section.
std::string encodeChunked(std::string_view body, std::size_t chunkSize) {
    std::string wire;
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
        auto chunk = body.substr(at, chunkSize);
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, chunk.size(), 16).ptr;
        wire.append(digits, end);
        wire += "\r\n";
        wire += chunk;
        wire += "\r\n";
    }
    return wire + "0\r\n\r\n";
}

}  // namespace

// The first two bytes choose the sizes of the first two reads (the first also
// the size of the chunks written again); the rest is the wire.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using quillet::http::testing::feedChunked;
    using quillet::http::testing::unlimited;
    if (size < 2) return 0;
    std::string_view wire(reinterpret_cast<char const*>(data) + 2, size - 2);

    std::size_t const whole[] = {unlimited};
    std::size_t const cut[] = {data[0], std::size_t{data[1]} + 1, unlimited};
    auto expected = feedChunked(wire, whole);
    auto outcome = feedChunked(wire, cut);
    if (!expected.broken.empty()) fail(expected.broken.c_str());
    if (!outcome.broken.empty()) fail(outcome.broken.c_str());
    if (!(outcome == expected)) fail("the outcome depends on where the input is cut");
    if (!expected.failure.empty()) return 0;

    auto again = feedChunked(encodeChunked(expected.body, std::size_t{data[0]} + 1), whole);
    if (!again.broken.empty()) fail(again.broken.c_str());
    if (!again.failure.empty() || again.body != expected.body || !again.leftover.empty()) {
        fail("a decoded body does not survive being chunked again");
    }
    return 0;
}
