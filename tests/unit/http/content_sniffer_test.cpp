/*
 * Checks sniffContentType against a table of bodies. The cases expect tab, line feed, form feed,
 * carriage return and escape to stay text, and other control bytes below 0x20 to make a body
 * binary. A leading byte-order mark picks the charset before any byte is checked, and only the
 * first 512 bytes are examined.
 */
#include "http/content_sniffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillet::http::sniffContentType;

TEST(SniffContentType, TellsTextFromBinary) {
    struct Case {
        std::string body;
        char const* type;
    };
    Case const cases[] = {
        {"Response from dummy server, \"/\"", "text/plain; charset=utf-8"},
        {"tab\tline\nfeed\fcarriage\rescape\x1B", "text/plain; charset=utf-8"},
        {"caf\xC3\xA9 \xFF", "text/plain; charset=utf-8"},  // bytes above 0x7F are not binary
        {std::string("a\0b", 3), "application/octet-stream"},
        {"bell\x07", "application/octet-stream"},
        {"vertical tab\x0B", "application/octet-stream"},
        {"unit separator\x1F", "application/octet-stream"},
        {"\xFE\xFF\0h", "text/plain; charset=utf-16be"},
        {"\xFF\xFEh\0", "text/plain; charset=utf-16le"},
        {"\xEF\xBB\xBF\x01", "text/plain; charset=utf-8"},  // the mark decides before the bytes
        {"<html><body>", "text/plain; charset=utf-8"},      // no signatures are recognised
    };
    for (auto const& c : cases) {
        // Names the failing body in the test output, since all cases share one assertion.
        SCOPED_TRACE(c.body);
        EXPECT_EQ(sniffContentType(c.body), c.type);
    }
}

// Only the first 512 bytes are looked at.
TEST(SniffContentType, LooksAtTheFirst512Bytes) {
    std::string body(512, 'a');
    // The NUL is byte 513, one past the window, so it is never seen.
    EXPECT_EQ(sniffContentType(body + '\0'), "text/plain; charset=utf-8");
    // Index 511 is the last byte inside the window.
    body[511] = '\0';
    EXPECT_EQ(sniffContentType(body), "application/octet-stream");
}

}  // namespace
