#include "echo/report.h"

#include <cstring>

namespace quillet::echo {

namespace {

constexpr std::string_view lineFeed = "\n";
constexpr std::string_view banner = "\n============== REQUEST START ==============\n";
constexpr std::string_view rule = "===========================================\n";
constexpr std::string_view greenStart = "\x1b[32m";
constexpr std::string_view yellowStart = "\x1b[33m";
constexpr std::string_view reset = "\x1b[0m";

struct Position {
    std::size_t piece = 0;
    std::size_t offset = 0;
};

// How many bytes of CR LF CR LF are matched once `c` is read, given how many
// the text before it matched.
int advanceMatch(int matched, char c) {
    char expected = matched % 2 == 0 ? '\r' : '\n';
    if (c == expected) return matched + 1;
    return c == '\r' ? 1 : 0;
}

// Drops the last `count` bytes of the views in `out`.
void dropTail(std::vector<std::string_view>& out, std::size_t count) {
    while (count > 0) {
        auto& last = out.back();
        if (last.size() > count) {
            last.remove_suffix(count);
            return;
        }
        count -= last.size();
        out.pop_back();
    }
}

// Appends to `out` the bytes from `from` up to the next CR LF CR LF, which
// may lie across pieces, and gives the position after it; without one,
// appends everything left and gives nothing. Only non-empty views are appended.
std::optional<Position> appendSegment(std::span<std::string_view const> pieces, Position from,
                                      std::vector<std::string_view>& out) {
    int matched = 0;
    for (std::size_t p = from.piece; p < pieces.size(); ++p) {
        std::string_view piece = pieces[p];
        std::size_t start = p == from.piece ? from.offset : 0;
        std::size_t i = start;
        while (i < piece.size() && matched < 4) {
            if (matched == 0) {
                auto const* cr =
                    static_cast<char const*>(std::memchr(piece.data() + i, '\r', piece.size() - i));
                if (cr == nullptr) {
                    i = piece.size();
                    break;
                }
                i = static_cast<std::size_t>(cr - piece.data());
            }
            matched = advanceMatch(matched, piece[i++]);
        }
        if (i > start) out.push_back(piece.substr(start, i - start));
        if (matched == 4) {
            dropTail(out, 4);
            return Position{p, i};
        }
    }
    return std::nullopt;
}

// A block is its text, a line feed unless the text already ends in one, and
// with colour its SGR start before and the reset after the line feed.
// Gives the position of the segment after the block's, if there is one.
std::optional<Position> appendBlock(std::vector<std::string_view>& out,
                                    std::span<std::string_view const> pieces, Position from,
                                    std::string_view start, bool color) {
    if (color) out.push_back(start);
    std::size_t const first = out.size();
    auto next = appendSegment(pieces, from, out);
    if (out.size() == first || out.back().back() != '\n') out.push_back(lineFeed);
    if (color) out.push_back(reset);
    return next;
}

}  // namespace

void appendReport(std::vector<std::string_view>& out, ReportFacts const& facts, bool color) {
    if (facts.failure) {
        out.push_back(*facts.failure);
        out.push_back(lineFeed);
    }
    out.push_back(banner);
    out.insert(out.end(), {"FROM:  ", facts.from, lineFeed, "DATE:  ", facts.date, lineFeed, rule});
    auto body = appendBlock(out, facts.dump, Position{}, greenStart, color);
    out.push_back(lineFeed);
    if (body) appendBlock(out, facts.dump, *body, yellowStart, color);
}

}  // namespace quillet::echo
