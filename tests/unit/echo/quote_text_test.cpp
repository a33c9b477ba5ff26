#include "echo/quote_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using quillet::echo::quoteText;
using namespace std::string_view_literals;

// Every character or stray byte takes exactly one of the written forms: as
// itself when printable in Unicode 10.0.0, a named or \x escape for controls
// and invalid UTF-8, \u or \U for the rest.
TEST(QuoteText, EscapesWhatIsNotPrintable) {
    // The fields are string views over literals, so a case can hold embedded NUL bytes that a char
    // const* would cut short.
    struct Case {
        std::string_view text;
        std::string_view quoted;
        char const* why;
    };
    // Expected texts that contain backslashes are raw strings. Those that must keep non-ASCII
    // bytes unescaped are ordinary literals, because a raw string cannot spell those bytes as
    // escapes. The cut-by-ASCII input is split into two literals after \x82, since a hex escape
    // would otherwise swallow the a that follows.
    Case const cases[] = {
        {""sv, R"("")", "empty text"},
        {"/a b/c~"sv, R"("/a b/c~")", "printable ASCII, the space included"},
        {"\"\\"sv, R"("\"\\")", "quote and backslash"},
        {"\a\b\f\n\r\t\v"sv, R"("\a\b\f\n\r\t\v")", "the named controls"},
        {"\x00\x1b\x1f"sv, R"("\x00\x1b\x1f")", "other controls"},
        {"\x7f"sv, R"("\u007f")", "DEL is a character, not a stray byte"},
        {"\xc2\x80\xc2\x9f"sv, R"("\u0080\u009f")", "C1 controls"},
        {"\xc2\xa0"sv, R"("\u00a0")", "no-break space"},
        {"\xc2\xa1\xc3\xbf"sv, "\"\xc2\xa1\xc3\xbf\"", "Latin-1 from U+00A1 to U+00FF"},
        {"\xc2\xad"sv, R"("\u00ad")", "soft hyphen"},
        {"\xc3\xa9"sv, "\"\xc3\xa9\"", "e acute"},
        {"\xd5\x9f"sv, "\"\xd5\x9f\"", "U+055F, Unicode 1.1"},
        {"\xd5\xa0"sv, R"("\u0560")", "U+0560, first assigned in 11.0"},
        {"\xe9\xbf\xaa"sv, "\"\xe9\xbf\xaa\"", "U+9FEA, last CJK ideograph of 10.0"},
        {"\xe9\xbf\xab"sv, R"("\u9feb")", "U+9FEB, assigned in 11.0"},
        {"\xe2\x82\xbf"sv, "\"\xe2\x82\xbf\"", "U+20BF, assigned in 10.0"},
        {"\xe2\x83\x80"sv, R"("\u20c0")", "U+20C0, assigned in 14.0"},
        {"\xe2\x80\x8b"sv, R"("\u200b")", "zero width space, a format character"},
        {"\xe2\x80\xa8"sv, R"("\u2028")", "line separator"},
        {"\xe3\x80\x80"sv, R"("\u3000")", "ideographic space"},
        {"\xee\x80\x80"sv, R"("\ue000")", "private use"},
        {"\xef\xbf\xbd"sv, "\"\xef\xbf\xbd\"", "replacement character"},
        {"\xf0\x9f\x98\x80"sv, "\"\xf0\x9f\x98\x80\"", "U+1F600, above the BMP"},
        {"\xf0\x9f\xa5\xac"sv, R"("\U0001f96c")", "U+1F96C, assigned in 11.0"},
        {"\xf3\xb0\x80\x80"sv, R"("\U000f0000")", "plane 15 private use"},
        {"\xf4\x8f\xbf\xbf"sv, R"("\U0010ffff")", "the last code point"},
        {"\xff"sv, R"("\xff")", "a byte that never starts UTF-8"},
        {"\x80"sv, R"("\x80")", "a lone continuation byte"},
        {"\xc0\xaf"sv, R"("\xc0\xaf")", "overlong two-byte slash"},
        {"\xe0\x80\xaf"sv, R"("\xe0\x80\xaf")", "overlong three-byte slash"},
        {"\xf0\x80\x80\xaf"sv, R"("\xf0\x80\x80\xaf")", "overlong four-byte slash"},
        {"\xed\xa0\x80"sv, R"("\xed\xa0\x80")", "high surrogate"},
        {"\xed\xbf\xbf"sv, R"("\xed\xbf\xbf")", "low surrogate"},
        {"\xf4\x90\x80\x80"sv, R"("\xf4\x90\x80\x80")", "above U+10FFFF"},
        {"\xe2\x82"sv, R"("\xe2\x82")", "a sequence cut by the end of the text"},
        {"\xe2\x82"
         "a"sv,
         R"("\xe2\x82a")", "a sequence cut by an ASCII byte"},
        {"\xff\xc3\xa9\""sv, "\"\\xff\xc3\xa9\\\"\"", "decoding resumes after a stray byte"},
    };
    // EXPECT_EQ does not stop the loop, so every case runs even after one fails, and the trace
    // names each failing case by its reason.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(quoteText(c.text), c.quoted);
    }
}

}  // namespace
