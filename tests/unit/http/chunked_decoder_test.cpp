#include "http/chunked_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "chunked_feed.h"

namespace quillet::http::testing {

std::ostream& operator<<(std::ostream& out, ChunkedOutcome const& outcome) {
    return out << "body \"" << outcome.body << "\", " << outcome.trailers.size()
               << " trailer names, failure \"" << outcome.failure << "\", leftover \""
               << outcome.leftover << "\", broken \"" << outcome.broken << "\"";
}

}  // namespace quillet::http::testing

namespace {

using quillet::http::HeaderFields;
using quillet::http::testing::unlimited;
using Outcome = quillet::http::testing::ChunkedOutcome;
using namespace std::string_view_literals;

// The first read takes at most `firstRead` bytes, every later one at most `laterReads`.
Outcome decodeWire(std::string_view wire, std::size_t firstRead, std::size_t laterReads) {
    std::size_t const readLimits[] = {firstRead, laterReads};
    return quillet::http::testing::feedChunked(wire, readLimits);
}

// Whole, a byte at a time, and cut at every position: one outcome.
void expectOutcomeAtEverySplit(std::string_view wire, Outcome const& expected) {
    EXPECT_EQ(decodeWire(wire, unlimited, unlimited), expected) << "fed whole";
    EXPECT_EQ(decodeWire(wire, 1, 1), expected) << "fed a byte at a time";
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        auto outcome = decodeWire(wire, cut, unlimited);
        if (outcome != expected) {
            ADD_FAILURE() << "cut after " << cut << " bytes: " << outcome;
            return;
        }
    }
}

TEST(ChunkedDecoder, DecodesBodiesAndTrailersAtEverySplit) {
    struct Case {
        std::string_view why;
        std::string_view wire;
        Outcome outcome;
    };
    Case const cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", {.body = "hello"}},
        {"hex sizes in both cases, extensions, blanks before the line end",
         "3;name=v\r\nabc\r\nA \t\r\n0123456789\r\nb ;x\r\n-----------\r\n0;last\r\n\r\n",
         {.body = "abc0123456789-----------"}},
        {"size lines may end in a bare LF", "3\nabc\r\n0\n\r\n", {.body = "abc"}},
        {"an empty size ends the body", "\r\n\r\n", {}},
        {"sixteen digits still fit", "0000000000000003\r\nabc\r\n0\r\n\r\n", {.body = "abc"}},
        {"data bytes are taken as they are",
         "4\r\n\r\n\0\n\r\n0\r\n\r\n"sv,
         {.body = std::string("\r\n\0\n", 4)}},
        {"trailers in canonical form, folded, kept apart",
         "1\r\na\r\n0\r\nx-sum: 1\r\nX-SUM:  2 \r\nfolded: a\r\n b\r\n\r\n",
         {.body = "a", .trailers = {{"Folded", {"a b"}}, {"X-Sum", {"1", "2"}}}}},
        {"the next request stays untaken",
         "0\r\n\r\nGET / HTTP/1.1\r\n\r\n",
         {.leftover = "GET / HTTP/1.1\r\n\r\n"}},
        {"...also after trailers",
         "0\r\nA: 1\r\n\r\nGET",
         {.trailers = {{"A", {"1"}}}, .leftover = "GET"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        expectOutcomeAtEverySplit(c.wire, c.outcome);
    }
}

TEST(ChunkedDecoder, FailsWithTheExactTextAtEverySplit) {
    struct Case {
        std::string_view wire;
        std::string_view failure;
    };
    constexpr std::string_view eof = "unexpected EOF";
    constexpr std::string_view eofInTrailer = "http: unexpected EOF reading trailer";
    constexpr std::string_view malformed = "malformed chunked encoding";
    constexpr std::string_view invalidByte = "invalid byte in chunk length";
    constexpr std::string_view tooLarge = "http chunk length too large";
    constexpr std::string_view longTrailer = "http: suspiciously long trailer after chunked body";
    Case const cases[] = {
        // The connection ends...
        {"", eof},                       // before the first size line
        {"5", eof},                      // inside a size line
        {"5\r\nhello\r\n", eof},         // before the next size line
        {"5\r\nhel", eofInTrailer},      // inside the data
        {"5\r\nhello", eofInTrailer},    // right after the data
        {"5\r\nhello\r", eof},           // between CR and LF
        {"0\r\n", eofInTrailer},         // right after the last chunk
        {"0\r\n\r", eofInTrailer},       // one byte after it
        {"0\r\nX: 1\r\n", longTrailer},  // inside the trailer section
        {"ffffffffffffffff\r\nabc", eofInTrailer},
        // Data not closed by CR LF.
        {"5\r\nhelloX\r\n0\r\n\r\n", malformed},
        {"5\r\nhello\rX0\r\n\r\n", malformed},
        {"5\r\nhello\n0\r\n\r\n", malformed},
        // Size text.
        {"g\r\n", invalidByte},
        {" 5\r\n", invalidByte},
        {"5 x\r\n", invalidByte},
        {"-1\r\n", invalidByte},
        {"0x5\r\n", invalidByte},
        {"5\r\r\n", eofInTrailer},  // "5\r" less trailing blanks is "5": the data is missing
        {"10000000000000000\r\n", tooLarge},
        {"0000000000000000x\r\n", invalidByte},
        {"00000000000000000x\r\n", tooLarge},
        // Trailer section.
        {"0\r\nX: 1\n\n", longTrailer},
        {"0\r\nno colon\r\n\r\n", "malformed MIME header line: no colon"},
        {"0\r\nA: 1\r\nB\r\n\r\n", "malformed MIME header line: B"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.wire)));
        expectOutcomeAtEverySplit(c.wire, {.failure = std::string(c.failure)});
    }
}

// A size line, and a trailer section up to its CR LF CR LF, must fit into
// the connection's 4096-byte buffer.
TEST(ChunkedDecoder, BoundsLinesByTheBuffer) {
    std::string const fullSizeLine = "5;" + std::string(4093, 'x') + "\r";  // 4096 bytes before LF
    std::string const fullTrailer = "X: " + std::string(4089, 'v') + "\r\n\r\n";  // 4096 bytes
    struct Case {
        std::string wire;
        Outcome outcome;
    };
    Case const cases[] = {
        {"5;" + fullSizeLine.substr(3) + "\nhello\r\n0\r\n\r\n", {.body = "hello"}},
        {fullSizeLine + "\nhello\r\n0\r\n\r\n", {.failure = "header line too long"}},
        {std::string(5000, '1'), {.failure = "header line too long"}},
        {"0\r\n" + fullTrailer, {.trailers = {{"X", {std::string(4089, 'v')}}}}},
        {"0\r\nX" + fullTrailer, {.failure = "http: suspiciously long trailer after chunked body"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.wire.substr(0, 8));
        expectOutcomeAtEverySplit(c.wire, c.outcome);
    }
}

// A body cut short anywhere fails with one of the end-of-input texts; it
// never passes for a complete body.
TEST(ChunkedDecoder, NeverFinishesATruncatedBody) {
    std::string_view const wire = "3;x\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\nT: v\r\n\r\n";
    for (std::size_t length = 0; length < wire.size(); ++length) {
        auto failure = decodeWire(wire.substr(0, length), unlimited, unlimited).failure;
        SCOPED_TRACE(length);
        EXPECT_TRUE(failure == "unexpected EOF" ||
                    failure == "http: unexpected EOF reading trailer" ||
                    failure == "http: suspiciously long trailer after chunked body");
    }
}

}  // namespace
