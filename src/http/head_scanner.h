// Finds the empty line that ends a request head, across reads.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace quillet::http {

// Fed the bytes of one head as they arrive, each byte once, so a head that
// trickles in costs linear work. Lines end in LF with or without a CR before
// it; the head ends with the first empty line, which may be its very first
// line (a head that parseHead then refuses).
class HeadScanner {
public:
    // Scans the next bytes of the head. Gives how many of them belong to the
    // head, up to and including the LF of the empty line, or nothing when the
    // head goes on past them.
    std::optional<std::size_t> scan(std::span<char const> bytes);

private:
    enum class Position { LineStart, LineStartCr, InLine };
    Position position_ = Position::LineStart;
};

}  // namespace quillet::http
