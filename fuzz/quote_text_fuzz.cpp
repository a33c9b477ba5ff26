// quoteText on any bytes: the result is valid UTF-8 between double quotes,
// holds no raw control character, and reading its escapes back gives the
// input again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "echo/quote_text.h"

namespace {

[[noreturn]] void fail(char const* why) {
    std::fprintf(stderr, "property broken: %s\n", why);
    std::abort();
}

// Length of the valid UTF-8 sequence at the front, or 0.
std::size_t validSequence(std::string_view text) {
    // The lead byte sets the length: 1 below 0x80, 2 from 0xC2, 3 from 0xE0, and 4 from 0xF0 up to
    // 0xF4. The bytes C0, C1 and 80 to BF, and anything above F4, give 0. Every following byte
    // must have the form 10xxxxxx.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (b(0) < 0x80) return 1;
    std::size_t length = b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : b(0) >= 0xC2 ? 2 : 0;
    if (length == 0 || b(0) > 0xF4 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
    }
    // These second-byte limits refuse overlong three- and four-byte forms, encoded surrogates
    // after ED, and code points above U+10FFFF after F4.
    if (b(0) == 0xE0 && b(1) < 0xA0) return 0;
    if (b(0) == 0xED && b(1) > 0x9F) return 0;
    if (b(0) == 0xF0 && b(1) < 0x90) return 0;
    if (b(0) == 0xF4 && b(1) > 0x8F) return 0;
    return length;
}

// Encodes a code point in 1 to 4 bytes by its range. For example, 0xE9 gives 0xC0|3 = C3, then
// 0x80|0x29 = A9.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads the quoted form back into bytes.
std::string unquote(std::string_view quoted) {
    // The text must be at least two bytes long and framed by double quotes. A quote inside may
    // appear only escaped.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') fail("not quoted");
    quoted = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < quoted.size();) {
        char c = quoted[i];
        if (c == '"') fail("bare double quote inside");
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= quoted.size()) fail("dangling backslash");
        char kind = quoted[i + 1];
        std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        if (digits == 0) {
            static constexpr std::string_view from = "\"\\abfnrtv", to = "\"\\\a\b\f\n\r\t\v";
            auto at = from.find(kind);
            if (at == std::string_view::npos) fail("unknown escape");
            out += to[at];
            i += 2;
            continue;
        }
        if (i + 2 + digits > quoted.size()) fail("short escape");
        std::string hex(quoted.substr(i + 2, digits));
        if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) fail("bad hex digits");
        auto value = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        if (kind == 'x') out += static_cast<char>(value);
        else appendUtf8(out, value);
        i += 2 + digits;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view input(reinterpret_cast<char const*>(data), size);
    std::string quoted = quillet::echo::quoteText(input);
    // The output is walked one UTF-8 sequence at a time, and only each lead byte is tested for C0
    // controls and DEL. Continuation bytes are at least 0x80, so none of them is one of those
    // controls.
    for (std::string_view rest = quoted; !rest.empty();) {
        std::size_t length = validSequence(rest);
        if (length == 0) fail("output is not valid UTF-8");
        auto byte = static_cast<unsigned char>(rest.front());
        if (byte < 0x20 || byte == 0x7F) fail("raw control character in output");
        rest.remove_prefix(length);
    }
    // Reading the escapes back must give every input byte again.
    if (unquote(quoted) != input) fail("escapes do not read back to the input");
    return 0;
}
