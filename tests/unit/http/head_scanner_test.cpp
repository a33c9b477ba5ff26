#include "http/head_scanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using quillet::http::HeadScanner;

// The length of the head at the front of `bytes`, fed in pieces of `piece`
// bytes; nothing when the head does not end within them.
std::optional<std::size_t> headLength(std::string const& bytes, std::size_t piece) {
    HeadScanner scanner;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::span<char const> next(bytes.data() + at, std::min(piece, bytes.size() - at));
        if (auto length = scanner.scan(next)) return at + *length;
    }
    return std::nullopt;
}

// The head ends at its first empty line, with or without CRs; the outcome
// is the same however the bytes are cut.
TEST(HeadScanner, FindsTheEmptyLineAtEveryCut) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> length;
    };
    Case const cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nNEXT", 27},
        {"GET / HTTP/1.1\nHost: a\n\nNEXT", 24},
        {"GET / HTTP/1.1\r\n\nrest", 17},     // a bare LF ends the empty line too
        {"GET / HTTP/1.1\n\r\nrest", 17},
        {"\r\nGET / HTTP/1.1\r\n\r\n", 2},   // an empty first line ends the head at once
        {"\nGET", 1},
        {"GET / HTTP/1.1\r\nA: \r\r\n\r\n", 24},  // a line of a lone CR is not empty
        {"GET / HTTP/1.1\r\nHost: a\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", std::nullopt},
    };
    for (auto const& c : cases) {
        for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
            SCOPED_TRACE(c.bytes + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(headLength(c.bytes, piece), c.length);
        }
    }
}

}  // namespace
