// ChunkedDecoder on any bytes: cutting the same wire bytes into reads of
// other sizes never changes the outcome, and the decoder keeps its promises
// on what it takes and hands out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "chunked_feed.h"

namespace {

[[noreturn]] void fail(char const* why) {
    std::fprintf(stderr, "property broken: %s\n", why);
    std::abort();
}

}  // namespace

// The first two bytes choose the sizes of the first two reads; the rest is the wire.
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
    return 0;
}
