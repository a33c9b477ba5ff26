#include "echo/quote_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "echo/printable_ranges.h"

namespace quillet::echo {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// One step of the walk: a character and the bytes it took, or an invalid byte
// (length 1, valid false).
struct Decoded {
    char32_t character;
    std::size_t length;
    bool valid;
};

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes one UTF-8 character at the front of a non-empty text (RFC 3629): no
// overlong forms, no surrogates, nothing above U+10FFFF. The second byte's
// allowed range depends on the lead byte; that is where those three are
// ruled out.
Decoded decodeOne(std::string_view text) {
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byteAt(0);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0) secondLow = 0xA0;   // below: overlong
        if (lead == 0xED) secondHigh = 0x9F;  // above: surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0) secondLow = 0x90;   // below: overlong
        if (lead == 0xF4) secondHigh = 0x8F;  // above: past U+10FFFF
    } else {
        return {lead, 1, false};
    }

    if (text.size() < length) return {lead, 1, false};
    unsigned char const second = byteAt(1);
    if (second < secondLow || second > secondHigh) return {lead, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byteAt(i))) return {lead, 1, false};
        value = (value << 6) | (byteAt(i) & 0x3Fu);
    }
    return {value, length, true};
}

// The lookup below is a binary search: the ranges must ascend without
// touching or overlapping.
constexpr bool rangesAscend() {
    for (std::size_t i = 0; i < printableRanges.size(); ++i) {
        if (printableRanges[i].first > printableRanges[i].last) return false;
        if (i > 0 && printableRanges[i - 1].last + 1 >= printableRanges[i].first) return false;
    }
    return printableRanges.front().first > 0xFF && printableRanges.back().last <= 0x10FFFF;
}
static_assert(rangesAscend(), "printable ranges out of order; regenerate them");

bool isPrintable(char32_t c) {
    if (c < 0x100) return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c != 0xAD);
    auto const after = std::upper_bound(
        printableRanges.begin(), printableRanges.end(), c,
        [](char32_t value, CodePointRange const& range) { return value < range.first; });
    return after != printableRanges.begin() && c <= std::prev(after)->last;
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += hexDigits[(value >> shift) & 0xFu];
    }
}

// Characters with an escape of their own; every other one below U+0020 takes \x.
struct NamedEscape {
    char32_t character;
    std::string_view escape;
};
constexpr NamedEscape namedEscapes[] = {
    {'"', R"(\")"},  {'\\', R"(\\)"}, {'\a', R"(\a)"}, {'\b', R"(\b)"}, {'\f', R"(\f)"},
    {'\n', R"(\n)"}, {'\r', R"(\r)"}, {'\t', R"(\t)"}, {'\v', R"(\v)"},
};

void appendCharacter(std::string& out, char32_t c, std::string_view bytes) {
    for (auto const& named : namedEscapes) {
        if (named.character == c) {
            out += named.escape;
            return;
        }
    }
    if (isPrintable(c)) {
        out += bytes;
    } else if (c < 0x20) {
        out += "\\x";
        appendHex(out, c, 2);
    } else if (c < 0x10000) {
        out += "\\u";
        appendHex(out, c, 4);
    } else {
        out += "\\U";
        appendHex(out, c, 8);
    }
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        auto const step = decodeOne(text);
        if (step.valid) {
            appendCharacter(out, step.character, text.substr(0, step.length));
        } else {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(text.front()), 2);
        }
        text.remove_prefix(step.length);
    }
    out += '"';
    return out;
}

}  // namespace quillet::echo
