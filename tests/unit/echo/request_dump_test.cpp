/*
 * Tests dumpRequest, which turns a ReceivedRequest into a RequestDump whose appendPieces gives the
 * bytes of a rebuilt request. Each test builds a request in memory, runs the awaitable to
 * completion through runAwaitable, and compares the joined pieces with the exact expected text.
 * The cases cover the head rebuilt from the request's fields, the body copied or re-chunked, the
 * body stream left readable from its start, and a failing body whose message fails the dump.
 */
#include "echo/request_dump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "echo_test_support.h"

namespace {

using namespace std::string_literals;
using quillet::echo::dumpRequest;
using quillet::echo::RequestDump;
using quillet::echo::testing::joined;
using quillet::echo::testing::readAll;
using quillet::echo::testing::runAwaitable;
using quillet::echo::testing::ScriptedBody;
using quillet::http::ReceivedRequest;

// Only the method and target are set. The cases show that the other defaults give HTTP/1.1 with no
// Host line.
ReceivedRequest get(std::string target) {
    ReceivedRequest request;
    request.method = "GET";
    request.target = std::move(target);
    return request;
}

// The pieces are string views, so dump must still be alive while they are joined; the joined copy
// is what gets returned.
std::string dumpText(RequestDump const& dump) {
    std::vector<std::string_view> pieces;
    dump.appendPieces(pieces);
    return joined(pieces);
}

// Gives the dump's bytes, or "failed: " and the message.
std::string dumpOf(ReceivedRequest& request) {
    // dump tests as a bool: when true it holds a RequestDump in value(), and when false it holds a
    // failure with a message.
    auto dump = runAwaitable(dumpRequest(request));
    return dump ? dumpText(dump.value()) : "failed: " + dump.failure().message;
}

// The head is written from the request's fields, never from the wire: the
// request line, the Host, Transfer-Encoding and Connection lines, then the
// header block in byte order of the names with cleaned values.
TEST(DumpRequest, WritesTheHeadFromTheRequestFields) {
    // The requests, which can own a body stream, are moved into the table. dumpOf takes a
    // non-const request, so the loop below binds each case by non-const reference.
    struct Case {
        char const* why;
        ReceivedRequest request;
        std::string dump;
    };
    // User-Agent is given before Accept; the expected dump lists Accept first, which shows the
    // sort.
    auto simple = get("/p?q=1");
    simple.host = "example.com:8080";
    simple.fields = {{"User-Agent", {"curl/8"}}, {"Accept", {"*/*"}}};

    // versionMinor 0 with close set gives HTTP/1.0 and a Connection: close line from the flag.
    // There is no Host line because host is empty.
    auto http10 = get("/");
    http10.versionMinor = 0;
    http10.close = true;

    // Here close is set and the client also sent a Connection field, so both lines are expected,
    // the flag's line first.
    auto connectionClose = get("/");
    connectionClose.host = "h";
    connectionClose.close = true;
    connectionClose.fields = {{"Connection", {"keep-alive, Close"}}};

    // Targets with a lowercase http or https scheme leave out the Host line; an uppercase scheme
    // does not, so that case keeps its Host line.
    auto absolute = get("http://a.example/x");
    absolute.host = "a.example";
    auto absoluteTls = get("https://a.example/x");
    absoluteTls.host = "a.example";
    auto capitalScheme = get("HTTP://a.example/x");
    capitalScheme.host = "a.example";

    // host is empty, so url.host supplies the Host line for this CONNECT target.
    auto authority = get("a.example:443");
    authority.method = "CONNECT";
    authority.url.host = "a.example:443";

    // With an empty method and target, the dump writes GET and builds the target from
    // url.escapedPath. It then adds ? and url.query when hasQuery is set, which gives /a%20b?x=1
    // here.
    ReceivedRequest rebuilt;
    rebuilt.url.escapedPath = "/a%20b";
    rebuilt.url.query = "x=1";
    rebuilt.url.hasQuery = true;
    ReceivedRequest rebuiltEmpty;
    rebuiltEmpty.url.hasQuery = true;

    // The version comes from versionMajor and versionMinor (2.0), and the method keeps its
    // lowercase. The client's Host field is dropped in favour of host.
    auto http2 = get("/");
    http2.method = "post";
    http2.versionMajor = 2;
    http2.versionMinor = 0;
    http2.host = "h2.example";
    http2.fields = {{"Host", {"other"}}, {"Cookie", {"a=1; b=2"}}};

    // Values are trimmed of spaces and tabs at both ends, and CR and LF become spaces, so
    // one\r\ntwo gives "one  two" and a lone \r\n trims to empty. Inner tabs and other controls
    // stay. A name with no values writes no line, and the Trailer and Transfer-Encoding fields
    // given here are not written.
    auto values = get("/");
    values.fields = {
        {"X-Trim", {" \t padded \t "}},
        {"X-Broken", {"one\r\ntwo", "\r\n"}},
        {"X-Empty", {""}},
        {"X-Tab", {"a\tb\x01"}},
        {"X-None", {}},
        {"x-lower", {"after capitals"}},
        {"X-A", {"first", "second"}},
        {"Trailer", {"X-Checksum"}},
        {"Transfer-Encoding", {"chunked"}},
    };

    Case cases[] = {
        {"origin form with Host and sorted fields", std::move(simple),
         "GET /p?q=1 HTTP/1.1\r\nHost: example.com:8080\r\nAccept: */*\r\n"
         "User-Agent: curl/8\r\n\r\n"},
        {"HTTP/1.0 without Host: no Host line, Connection from the flag", std::move(http10),
         "GET / HTTP/1.0\r\nConnection: close\r\n\r\n"},
        {"the flag's line and the client's field both appear", std::move(connectionClose),
         "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\nConnection: keep-alive, Close\r\n\r\n"},
        {"an http target names its host", std::move(absolute),
         "GET http://a.example/x HTTP/1.1\r\n\r\n"},
        {"so does an https target", std::move(absoluteTls),
         "GET https://a.example/x HTTP/1.1\r\n\r\n"},
        {"a capital scheme does not count", std::move(capitalScheme),
         "GET HTTP://a.example/x HTTP/1.1\r\nHost: a.example\r\n\r\n"},
        {"the target's host stands in for an empty host", std::move(authority),
         "CONNECT a.example:443 HTTP/1.1\r\nHost: a.example:443\r\n\r\n"},
        {"an empty method and target are rebuilt", std::move(rebuilt),
         "GET /a%20b?x=1 HTTP/1.1\r\n\r\n"},
        {"an empty path is /, an empty query keeps its ?", std::move(rebuiltEmpty),
         "GET /? HTTP/1.1\r\n\r\n"},
        {"version from the numbers, method as sent, Host field left out", std::move(http2),
         "post / HTTP/2.0\r\nHost: h2.example\r\nCookie: a=1; b=2\r\n\r\n"},
        {"values cleaned, names in byte order, one line per value", std::move(values),
         "GET / HTTP/1.1\r\nX-A: first\r\nX-A: second\r\nX-Broken: one  two\r\nX-Broken: \r\n"
         "X-Empty: \r\nX-Tab: a\tb\x01\r\nX-Trim: padded\r\nx-lower: after capitals\r\n\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(dumpOf(c.request), c.dump);
    }
}

// The body follows the empty line unchanged, or re-chunked in pieces of
// 32768 bytes when the request came chunked, whatever pieces it arrived in.
TEST(DumpRequest, WritesTheBodyPlainOrInFreshChunks) {
    // large cycles through the 91 characters starting at '!', none of them CR or LF, so misplaced
    // bytes show as mismatches. It stops at exactly 100000 bytes.
    std::string large;
    for (int i = 0; large.size() < 100000; ++i) large += static_cast<char>('!' + i % 91);
    // exact is one full chunk, whose size line is 8000.
    std::string const exact(32768, 'y');
    struct Case {
        char const* why;
        bool chunked;
        std::vector<std::string> arrives;  // empty: the request has no body stream
        std::optional<std::uint64_t> announced;
        std::string body;
    };
    // Where announced is larger or smaller than the bytes given, the expected body is what was
    // read, not what was announced. The 100000-byte case gives three chunks of 32768 (8000) and
    // then 100000 - 98304 = 1696 bytes (6a0).
    Case const cases[] = {
        {"no body", false, {}, {}, ""},
        {"plain, CR LF CR LF inside", false, {"ab\r\n\r\ncd"}, 8, "ab\r\n\r\ncd"},
        {"plain, in many reads", false, {large.substr(0, 7), large.substr(7)}, 100000, large},
        {"plain, longer than announced", false, {large}, 10, large},
        {"plain, shorter than announced", false, {"abc"}, 100000, "abc"},
        {"chunked, no body stream", true, {}, {}, "0\r\n\r\n"},
        {"chunked, empty stream", true, {""}, {}, "0\r\n\r\n"},
        {"chunked, five bytes in two pieces", true, {"he", "llo"}, {}, "5\r\nhello\r\n0\r\n\r\n"},
        {"chunked, exactly one full chunk",
         true,
         {exact},
         {},
         "8000\r\n" + exact + "\r\n0\r\n\r\n"},
        {"chunked, 100000 bytes in odd pieces",
         true,
         {large.substr(0, 1), large.substr(1, 40000), large.substr(40001)},
         {},
         "8000\r\n" + large.substr(0, 32768) + "\r\n8000\r\n" + large.substr(32768, 32768) +
             "\r\n8000\r\n" + large.substr(65536, 32768) + "\r\n6a0\r\n" + large.substr(98304) +
             "\r\n0\r\n\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto request = get("/");
        request.method = "POST";
        if (c.chunked) request.transferCodings = {"chunked"};
        // With no pieces, body stays null, so the request has no stream at all; a single empty
        // piece instead gives a stream that ends at once. Chunked, both cases dump only the
        // terminating chunk.
        if (!c.arrives.empty()) {
            request.body = std::make_unique<ScriptedBody>(c.arrives, std::nullopt, c.announced);
        }
        // The chunked head gains a Transfer-Encoding line taken from transferCodings.
        std::string const head = c.chunked ? "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           : "POST / HTTP/1.1\r\n\r\n";
        EXPECT_EQ(dumpOf(request), head + c.body);
    }
}

// The body is drained once: afterwards the request reads it again from its
// first byte, and a body that came in pieces across storage blocks is whole.
TEST(DumpRequest, LeavesTheWholeBodyReadableAgain) {
    // About 300000 bytes of counting numbers with commas, so any lost or reordered byte changes
    // the text.
    std::string body;
    for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ',';
    std::vector<std::string> pieces;
    // The pieces are 9999 bytes each, so they do not line up with the 4096-byte reads below.
    for (std::size_t at = 0; at < body.size(); at += 9999) pieces.push_back(body.substr(at, 9999));

    auto request = get("/");
    // No announced size is given here, yet after the dump the stream reports body.size().
    request.body = std::make_unique<ScriptedBody>(pieces);
    auto dump = runAwaitable(dumpRequest(request));
    ASSERT_TRUE(dump);
    EXPECT_EQ(dumpText(dump.value()), "GET / HTTP/1.1\r\n\r\n" + body);
    // After the dump, request.body still holds a stream. It yields the whole body in 4096-byte
    // steps, and a second readAll yields nothing.
    ASSERT_NE(request.body, nullptr);
    EXPECT_EQ(request.body->announcedSize(), body.size());
    EXPECT_EQ(readAll(*request.body, 4096), body);
    EXPECT_EQ(readAll(*request.body, 4096), "") << "a drained stream stays at its end";
}

// A body that cannot be read fails the dump with the body's own message and
// leaves the request holding the stream that failed.
TEST(DumpRequest, FailsWithTheBodyFailure) {
    auto request = get("/");
    request.transferCodings = {"chunked"};
    request.body = std::make_unique<ScriptedBody>(std::vector<std::string>{"partial"},
                                                  "invalid byte in chunk length");
    // The raw pointer is kept to check that, after the failure, the request still holds the very
    // stream that failed.
    auto const* failing = request.body.get();
    EXPECT_EQ(dumpOf(request), "failed: invalid byte in chunk length");
    EXPECT_EQ(request.body.get(), failing);
}

}  // namespace
