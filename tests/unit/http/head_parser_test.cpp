/*
 * Checks parseHead, which turns a complete request head into a ParsedHead (the request with
 * method, version, split target, Host, canonical header fields, transfer codings and close flag,
 * plus the body framing and length) or into a failure carrying the exact 400 reply text. Each test
 * runs a table of cases through the parser, with SCOPED_TRACE naming the row so a failing case can
 * be found. Accepted heads go through parsedOrFail, and refused ones are checked through
 * result.failure().message.
 */
#include "http/head_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using quillet::http::BodyFraming;
using quillet::http::HeaderFields;
using quillet::http::ParsedHead;
using quillet::http::parseHead;

// Parses a head that is expected to pass; on refusal it records a non-fatal failure with the
// reason and returns a default ParsedHead, so the loop goes on to the remaining rows instead of
// stopping the test.
ParsedHead parsedOrFail(std::string_view head) {
    auto result = parseHead(head);
    if (!result) ADD_FAILURE() << "refused: " << result.failure().message;
    return result ? std::move(result).value() : ParsedHead{};
}

// The header block as a handler sees it: names in canonical form, lines
// folded and trimmed, Host and Transfer-Encoding moved out.
TEST(ParseHead, BuildsHeaderFieldsFromTheWire) {
    // One row: the field lines to splice in after the request line and Host, and the header block
    // expected after parsing; why labels the row in failure output.
    struct Case {
        std::string_view why;
        std::string_view fieldLines;  // between the request line and the empty line
        HeaderFields fields;
    };
    Case const cases[] = {
        {"names in canonical form",
         "content-type: a\r\nX-FORWARDED-FOR: b\r\nx-a-1b: c\r\n",
         {{"Content-Type", {"a"}}, {"X-A-1b", {"c"}}, {"X-Forwarded-For", {"b"}}}},
        {"names equal after canonical form share an entry, values in arrival order",
         "accept: a\r\nX: 1\r\nACCEPT: b\r\nAccept: c\r\n",
         {{"Accept", {"a", "b", "c"}}, {"X", {"1"}}}},
        {"blanks around values go, tabs inside stay",
         "A: \t x \t y \t\r\nB:\r\nC:   \r\n",
         {{"A", {"x \t y"}}, {"B", {""}}, {"C", {""}}}},
        {"spaces before the colon go", "Accept   : a\r\n", {{"Accept", {"a"}}}},
        {"a line whose name is empty is dropped", ": a\r\n   \r\nB: b\r\n", {{"B", {"b"}}}},
        {"folded lines are joined with one space",
         "A: one  \r\n \t two \r\n\tthree\r\nB: b\r\n",
         {{"A", {"one two three"}}, {"B", {"b"}}}},
        {"bare LF ends lines too", "A: a\nB: b\r\n", {{"A", {"a"}}, {"B", {"b"}}}},
        {"Pragma no-cache adds Cache-Control",
         "Pragma: no-cache\r\n",
         {{"Cache-Control", {"no-cache"}}, {"Pragma", {"no-cache"}}}},
        {"...but not over a Cache-Control of the client's",
         "Pragma: no-cache\r\nCache-Control: x\r\n",
         {{"Cache-Control", {"x"}}, {"Pragma", {"no-cache"}}}},
        {"...and only for exactly no-cache first",
         "Pragma: No-Cache\r\nPragma: no-cache\r\n",
         {{"Pragma", {"No-Cache", "no-cache"}}}},
        {"equal Content-Length values become one",
         "Content-Length: 5\r\ncontent-length:  5 \r\n",
         {{"Content-Length", {"5"}}}},
        {"an empty Content-Length is removed", "Content-Length: \r\n", {}},
        {"chunked removes Transfer-Encoding, Content-Length and Trailer",
         "Transfer-Encoding: chunked\r\nContent-Length: 7\r\nTrailer: X-Sum\r\nA: a\r\n",
         {{"A", {"a"}}}},
        {"without chunked the Trailer field stays",
         "Trailer: Content-Length\r\n",
         {{"Trailer", {"Content-Length"}}}},
        {"Connection and Expect stay",
         "Connection: close\r\nExpect: 100-continue\r\n",
         {{"Connection", {"close"}}, {"Expect", {"100-continue"}}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Every head has a Host field, and no expected block has it.
        std::string head = "POST / HTTP/1.1\r\nHost: h\r\n";
        // The appended CRLF is the empty line that ends the head; each fieldLines string already
        // ends its own last line.
        head.append(c.fieldLines).append("\r\n");
        // Only the fields are compared; Host is expected to have moved out to request.host, which
        // is why no row lists it.
        EXPECT_EQ(parsedOrFail(head).request.fields, c.fields);
    }
}

// Method and version as a handler sees them, and the target split up.
TEST(ParseHead, ReadsTheRequestLine) {
    // Expected request-line results: the method as sent, with its case kept, the numeric version,
    // the URL parts, and host, the request's host as the parser settles it.
    struct Case {
        std::string_view head;
        std::string_view method;
        int major, minor;
        std::string_view scheme, urlHost, path, query;
        bool hasQuery;
        std::string_view host;  // the request's host
    };
    // Version numbers may carry leading zeros (1.01 reads as 1.1, 0001.1000000 as 1.1000000). The
    // path is percent-decoded while the query stays raw, and a # stays in the path because only ?
    // splits off the query. The decoded path in that row is 11 bytes with a NUL among them, which
    // is why it is built with an explicit length. For absolute and CONNECT targets, host comes
    // from the target's authority even when a Host field names another host, and the userinfo is
    // dropped.
    Case const cases[] = {
        {"get /a?b=c HTTP/1.1\r\nHost: h:8\r\n\r\n", "get", 1, 1, "", "", "/a", "b=c", true, "h:8"},
        {"GET /a? HTTP/1.0\r\n\r\n", "GET", 1, 0, "", "", "/a", "", true, ""},
        {"GET / HTTP/1.01\r\nHost: h\r\n\r\n", "GET", 1, 1, "", "", "/", "", false, "h"},
        {"GET / HTTP/0001.1000000\r\nHost: h\r\n\r\n", "GET", 1, 1000000, "", "", "/", "", false,
         "h"},
        {"GET /%22%5c%0A%00%2F+%C3%a9#f?%41 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", 1, 1, "", "",
         std::string_view("/\"\\\n\0/+\xc3\xa9#f", 11), "%41", true, "h"},
        {"GET /\xff\x80 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", 1, 1, "", "", "/\xff\x80", "", false,
         "h"},
        {"GET //x/./ HTTP/1.1\r\nHost: h\r\n\r\n", "GET", 1, 1, "", "", "//x/./", "", false, "h"},
        {"GET HTTPS://u@Ex.com:81/p?q HTTP/1.1\r\nHost: other\r\n\r\n", "GET", 1, 1, "https",
         "Ex.com:81", "/p", "q", true, "Ex.com:81"},
        {"GET http://ex.com HTTP/1.0\r\n\r\n", "GET", 1, 0, "http", "ex.com", "", "", false,
         "ex.com"},
        {"GET urn:/x HTTP/1.1\r\nHost: h\r\n\r\n", "GET", 1, 1, "urn", "", "/x", "", false, "h"},
        {"CONNECT ex.com:443 HTTP/1.1\r\n\r\n", "CONNECT", 1, 1, "", "ex.com:443", "", "", false,
         "ex.com:443"},
        {"CONNECT /x HTTP/1.1\r\nHost: h\r\n\r\n", "CONNECT", 1, 1, "", "", "/x", "", false, "h"},
        {"OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", "OPTIONS", 1, 1, "", "", "*", "", false, "h"},
        {"PRI * HTTP/2.0\r\n\r\n", "PRI", 2, 0, "", "", "*", "", false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.head);
        auto request = parsedOrFail(c.head).request;
        EXPECT_EQ(request.method, c.method);
        // The raw target must be the text between the space after the method and " HTTP/"; for
        // "get /a?b=c HTTP/1.1" that is substr(4, 10 − 3 − 1 = 6), giving /a?b=c.
        EXPECT_EQ(request.target,
                  c.head.substr(c.method.size() + 1, c.head.find(" HTTP/") - c.method.size() - 1));
        EXPECT_EQ(request.versionMajor, c.major);
        EXPECT_EQ(request.versionMinor, c.minor);
        EXPECT_EQ(request.url.scheme, c.scheme);
        EXPECT_EQ(request.url.host, c.urlHost);
        EXPECT_EQ(request.url.path, c.path);
        EXPECT_EQ(request.url.query, c.query);
        EXPECT_EQ(request.url.hasQuery, c.hasQuery);
        EXPECT_EQ(request.host, c.host);
    }
}

// How the body is delimited, and what the transfer codings say.
TEST(ParseHead, DecidesTheBodyFraming) {
    // framing is how the body is delimited, length is the declared byte count, and chunked says
    // whether transferCodings should hold exactly "chunked".
    struct Case {
        std::string_view why;
        std::string_view head;
        BodyFraming framing;
        std::uint64_t length;
        bool chunked;
    };
    // Content-Length may have leading zeros (0012 gives 12), and 0 means no body.
    // Transfer-Encoding is matched regardless of case after trimming and wins over Content-Length.
    // identity ends the coding list, so the codings after it are not looked at. Only the first
    // Transfer-Encoding line counts, and HTTP/1.0 ignores the field. HEAD never gets body framing.
    Case const cases[] = {
        {"no body", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", BodyFraming::None, 0, false},
        {"a length", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0012\r\n\r\n",
         BodyFraming::Length, 12, false},
        {"the largest length",
         "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775807\r\n\r\n",
         BodyFraming::Length, 9223372036854775807u, false},
        {"length zero is no body", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n",
         BodyFraming::None, 0, false},
        {"chunked in any case, over a length",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:  ChunKed \r\nContent-Length: 3\r\n\r\n",
         BodyFraming::Chunked, 0, true},
        {"identity ends the list",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, identity, x\r\n\r\n",
         BodyFraming::Chunked, 0, true},
        {"identity alone leaves the length",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n\r\n",
         BodyFraming::Length, 3, false},
        {"only the first Transfer-Encoding counts",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
         "gzip\r\n\r\n",
         BodyFraming::Chunked, 0, true},
        {"HTTP/1.0 ignores Transfer-Encoding",
         "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
         BodyFraming::Length, 3, false},
        {"a HEAD body is empty even when chunked",
         "HEAD / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n",
         BodyFraming::None, 0, true},
        {"HEAD may say length 0", "HEAD / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n",
         BodyFraming::None, 0, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto parsed = parsedOrFail(c.head);
        EXPECT_EQ(parsed.framing, c.framing);
        EXPECT_EQ(parsed.length, c.length);
        // transferCodings still reports chunked where framing is None, as in the chunked HEAD row,
        // so the two results are checked separately.
        EXPECT_EQ(parsed.request.transferCodings,
                  c.chunked ? std::vector<std::string>{"chunked"} : std::vector<std::string>{});
    }
}

// HTTP/1.1 closes only on "close"; HTTP/1.0 closes unless it asks to keep alive.
TEST(ParseHead, SetsTheCloseFlag) {
    // Connection lines to append after Host for the given version; close is the expected
    // request.close.
    struct Case {
        std::string_view version;
        std::string_view connectionLines;
        bool close;
    };
    // Tokens are compared regardless of case across comma lists and repeated Connection lines,
    // with blanks trimmed; closed and x-close do not count as close. On 1.0 a later close
    // overrides keep-alive. Version 1.2 behaves like 1.1.
    Case const cases[] = {
        {"1.1", "", false},
        {"1.1", "Connection: keep-alive, Close\r\n", true},
        {"1.1", "Connection: upgrade\r\nConnection: \tCLOSE \t\r\n", true},
        {"1.1", "Connection: closed, x-close\r\n", false},
        {"1.0", "", true},
        {"1.0", "Connection: Keep-Alive\r\n", false},
        {"1.0", "Connection: keep-alive\r\nConnection: close\r\n", true},
        {"1.2", "", false},
    };
    for (auto const& c : cases) {
        std::string head = "GET / HTTP/" + std::string(c.version) + "\r\nHost: h\r\n";
        head.append(c.connectionLines).append("\r\n");
        SCOPED_TRACE(head);
        EXPECT_EQ(parsedOrFail(head).request.close, c.close);
    }
}

// The exact public text of the 400 reply; the reasons are tried in a fixed
// order once the head could be parsed at all.
TEST(ParseHead, RefusesWithTheExactReplyText) {
    // failure is the whole message expected from result.failure().message.
    struct Case {
        std::string_view head;
        std::string_view failure;
    };
    // Defects in the request line, the target, the field-line syntax or the framing fields get
    // only this bare status text, with no reason appended.
    constexpr std::string_view plain = "400 Bad Request";
    // The rows fix the order of the checks. A malformed field line is refused plainly before the
    // version is looked at, so HTTP/2.0 with a colon-less line is plain. An unsupported version
    // comes before the Host checks, a missing Host before the Host count, and the count before the
    // Host syntax. A malformed Host comes before a bad name on a later line, and a bad name comes
    // before a bad value. A Host in an absolute URL does not stand in for a missing Host field.
    // HEAD is refused for any Content-Length but 0 itself, so 00 fails although 0012 passes for
    // POST.
    Case const cases[] = {
        {"GET /\r\n\r\n", plain},
        {"GET  HTTP/1.1\r\nHost: h\r\n\r\n", plain},    // empty target
        {" / HTTP/1.1\r\nHost: h\r\n\r\n", plain},      // empty method
        {"G(T / HTTP/1.1\r\nHost: h\r\n\r\n", plain},   // method not a token
        {"GET / HTTP/1.1 \r\nHost: h\r\n\r\n", plain},  // version text "HTTP/1.1 "
        {"GET / http/1.1\r\nHost: h\r\n\r\n", plain},
        {"GET / HTTP/1\r\nHost: h\r\n\r\n", plain},
        {"GET / HTTP/1.\r\nHost: h\r\n\r\n", plain},
        {"GET / HTTP/+1.1\r\nHost: h\r\n\r\n", plain},
        {"GET / HTTP/1.1000001\r\nHost: h\r\n\r\n", plain},
        {"GET / HTTP/99999999999999999999.1\r\nHost: h\r\n\r\n", plain},
        {"GET /%zz HTTP/1.1\r\nHost: h\r\n\r\n", plain},
        {"GET /%4 HTTP/1.1\r\nHost: h\r\n\r\n", plain},
        {"GET /a\x01 HTTP/1.1\r\nHost: h\r\n\r\n", plain},
        {"GET a/b HTTP/1.1\r\nHost: h\r\n\r\n", plain},  // neither a path nor a URL
        {"GET ?q HTTP/1.1\r\nHost: h\r\n\r\n", plain},
        {"GET http:x HTTP/1.1\r\nHost: h\r\n\r\n", plain},
        {"GET http://a b/ HTTP/1.1\r\nHost: h\r\n\r\n", plain},
        {"GET http://a\"b/ HTTP/1.1\r\nHost: h\r\n\r\n", plain},
        {"CONNECT a/b HTTP/1.1\r\n\r\n", plain},
        {"GET / HTTP/1.1\r\n Host: h\r\n\r\n", plain},  // first field line folded
        {"GET / HTTP/1.1\r\nHost: h\r\nno colon\r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked,\r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTrailer: a, "
         "content-length\r\n\r\n",
         plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: \r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: +1\r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1 2\r\n\r\n", plain},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775808\r\n\r\n", plain},
        {"HEAD / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n\r\n", plain},
        {"HEAD / HTTP/1.1\r\nHost: h\r\nContent-Length: 00\r\n\r\n", plain},
        // Malformed fields are found before the reasons below are looked at.
        {"GET / HTTP/2.0\r\nno colon\r\n\r\n", plain},
        {"GET / HTTP/2.0\r\n\r\n", "400 Bad Request: unsupported protocol version"},
        {"GET / HTTP/0.9\r\nHost: h\r\n\r\n", "400 Bad Request: unsupported protocol version"},
        {"PRI * HTTP/2.0\r\nA: b\r\n\r\n", "400 Bad Request: unsupported protocol version"},
        {"GET / HTTP/1.1\r\nA: b\r\n\r\n", "400 Bad Request: missing required Host header"},
        {"GET http://h/ HTTP/1.1\r\n\r\n", "400 Bad Request: missing required Host header"},
        {"GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", "400 Bad Request: too many Host headers"},
        {"GET / HTTP/1.0\r\nHost: a\r\nHost: \x01\r\n\r\n",
         "400 Bad Request: too many Host headers"},
        {"GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", "400 Bad Request: malformed Host header"},
        {"GET / HTTP/1.1\r\nHost: a\tb\r\nA\x01: 1\r\n\r\n",
         "400 Bad Request: malformed Host header"},
        {"GET / HTTP/1.1\r\nHost: h\r\nA b: 1\r\nC: \x01\r\n\r\n",
         "400 Bad Request: invalid header name"},
        {"GET / HTTP/1.1\r\nHost: h\r\nA\t: 1\r\n\r\n", "400 Bad Request: invalid header name"},
        {"GET / HTTP/1.1\r\nHost: h\r\n\xc3\xa9: 1\r\n\r\n",
         "400 Bad Request: invalid header name"},
        {"GET / HTTP/1.1\r\nHost: h\r\nA: 1\x7f\r\n\r\n", "400 Bad Request: invalid header value"},
        {"GET / HTTP/1.1\r\nHost: h\r\nA: 1\r2\r\n\r\n", "400 Bad Request: invalid header value"},
        {"GET / HTTP/1.0\r\nTransfer-Encoding: \x01\r\n\r\n",
         "400 Bad Request: invalid header value"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.head);
        auto result = parseHead(c.head);
        // ASSERT_FALSE ends the test at the first accepted head, so failure() is only read from a
        // refused result.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.failure().message, c.failure);
    }
}

// Heads that pass although they look odd: the exchange answers them itself.
TEST(ParseHead, LeavesBuiltInAnswersToTheExchange) {
    // PRI * HTTP/2.0 with no field lines passes here, while the same line followed by A: b is
    // refused as an unsupported version in the refusal table.
    for (std::string_view head : {
             "PRI * HTTP/2.0\r\n\r\n",                                  // the HTTP/2 preface
             "GET * HTTP/1.1\r\nHost: h\r\n\r\n",                       // "*" for another method
             "POST / HTTP/1.1\r\nHost: h\r\nExpect: 101-wait\r\n\r\n",  // an unknown expectation
             "CONNECT h:1 HTTP/1.1\r\n\r\n",                            // no Host for CONNECT
             "GET / HTTP/1.1\r\nHost:\r\n\r\n",                         // an empty Host
             "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n",
         }) {
        SCOPED_TRACE(head);
        // Only acceptance is checked; none of the parsed values are examined.
        EXPECT_TRUE(parseHead(head));
    }
}

}  // namespace
