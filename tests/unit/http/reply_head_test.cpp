/*
 * Checks writeReplyHead, which appends a reply head to a string for a request described by
 * ReplyRequest and a reply described by ReplyStart. It returns a ReplyFraming saying whether the
 * body goes in chunks, whether body bytes are sent at all, and whether the connection closes
 * afterwards. The date text is passed in, so every expected head carries Date: D. Handler fields
 * come first in name order, with each value on its own line. The layer's Date, Content-Length,
 * Content-Type, Transfer-Encoding and Connection follow as needed.
 */
#include "http/reply_head.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillet::http::HeaderFields;
using quillet::http::ReplyFraming;
using quillet::http::ReplyRequest;
using quillet::http::ReplyStart;
using quillet::http::writeReplyHead;

// As the cases show, the five fields read as major version, minor version, HEAD request, client
// asked to close, and client asked to keep alive.
ReplyRequest const get11{1, 1, false, false, false};
ReplyRequest const get11Close{1, 1, false, true, false};
ReplyRequest const head11{1, 1, true, false, false};
ReplyRequest const get10{1, 0, false, false, false};
ReplyRequest const get10KeepAlive{1, 0, false, false, true};
ReplyRequest const head10KeepAlive{1, 0, true, false, true};

// The head for each kind of request and reply, and the framing of the body
// that follows it: length, chunks or the close, and whether the connection
// stays open.
TEST(WriteReplyHead, FramesTheReplyForTheRequest) {
    HeaderFields const none;
    HeaderFields const handlerFields{
        {"X-Zeta", {"z"}}, {"Location", {"/b"}}, {"X-Alpha", {"1", "2"}}};
    HeaderFields const sayClose{{"Connection", {"close"}}};
    HeaderFields const lengthZero{{"Content-Length", {"0"}}};
    HeaderFields const ownType{{"Content-Type", {"text/html"}}};
    std::string const text = "hello";
    // Built with an explicit length because it begins with a NUL; bytes like these make the layer
    // pick application/octet-stream instead of text/plain.
    std::string const binary("\0\1", 2);
    // fields and body refer to the locals above. complete is true for a body that fitted and false
    // for one that overflowed. The last three members are the expected ReplyFraming.
    struct Case {
        char const* name;
        ReplyRequest request;
        int status;
        HeaderFields const& fields;
        std::string const& body;
        bool complete;
        std::string head;
        bool chunked;
        bool sendsBody;
        bool closeAfter;
    };
    // Content-Length is written only for a complete body. On 1.1 an incomplete body becomes
    // chunked; on 1.0 it has no framing, so even keep-alive gives closeAfter true and no
    // keep-alive echo. HEAD never sends a body and is never chunked; a HEAD that wrote nothing
    // gets no Content-Length, while one whose body fitted keeps the length. A handler's own
    // Content-Type, Content-Length or Connection replaces the layer's.
    Case const cases[] = {
        {"1.1 body that fitted", get11, 200, none, text, true,
         "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 5\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n",
         false, true, false},
        {"1.1 empty body", get11, 200, none, "", true,
         "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 0\r\n\r\n", false, true, false},
        {"1.1 body that overflowed", get11, 200, none, text, false,
         "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Transfer-Encoding: chunked\r\n\r\n",
         true, true, false},
        {"1.1 close asked", get11Close, 200, none, text, true,
         "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 5\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n",
         false, true, true},
        {"binary body", get11, 200, none, binary, true,
         "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 2\r\n"
         "Content-Type: application/octet-stream\r\n\r\n",
         false, true, false},
        {"fields sorted before the layer's", get11, 301, handlerFields, "", true,
         "HTTP/1.1 301 Moved Permanently\r\nLocation: /b\r\nX-Alpha: 1\r\nX-Alpha: 2\r\n"
         "X-Zeta: z\r\nDate: D\r\nContent-Length: 0\r\n\r\n",
         false, true, false},
        {"the handler's own type", get11, 404, ownType, text, true,
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nDate: D\r\nContent-Length: "
         "5\r\n\r\n",
         false, true, false},
        {"the handler's own length", get11, 200, lengthZero, "", true,
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: D\r\n\r\n", false, true, false},
        {"fields that say close", get11, 417, sayClose, "", true,
         "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nDate: D\r\nContent-Length: "
         "0\r\n\r\n",
         false, true, true},
        {"HEAD with a body that fitted", head11, 200, none, text, true,
         "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 5\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n",
         false, false, false},
        {"HEAD that wrote nothing", head11, 200, none, "", true,
         "HTTP/1.1 200 OK\r\nDate: D\r\n\r\n", false, false, false},
        {"HEAD with a body that overflowed", head11, 200, none, text, false,
         "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n", false,
         false, false},
        {"1.0 without keep-alive", get10, 200, none, text, true,
         "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Length: 5\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n",
         false, true, true},
        {"1.0 keep-alive with a length", get10KeepAlive, 200, none, text, true,
         "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Length: 5\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nConnection: keep-alive\r\n\r\n",
         false, true, false},
        {"1.0 keep-alive without a length", get10KeepAlive, 200, none, text, false,
         "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n", false,
         true, true},
        {"1.0 keep-alive HEAD that overflowed", head10KeepAlive, 200, none, text, false,
         "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Connection: keep-alive\r\n\r\n",
         false, false, false},
        {"1.0 keep-alive, fields say close", get10KeepAlive, 417, sayClose, "", true,
         "HTTP/1.0 417 Expectation Failed\r\nConnection: close\r\nDate: D\r\nContent-Length: "
         "0\r\n\r\n",
         false, true, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string head;
        // The fifth ReplyStart member is false here; only the next test sets it, to a close chosen
        // by the serving layer.
        ReplyFraming framing = writeReplyHead(
            head, c.request, ReplyStart{c.status, &c.fields, c.body, c.complete, false}, "D");
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(framing.chunked, c.chunked);
        EXPECT_EQ(framing.sendsBody, c.sendsBody);
        EXPECT_EQ(framing.closeAfter, c.closeAfter);
    }
}

// When the serving layer has chosen to close, the reply says so on 1.1, and
// a Connection field that says otherwise gives way.
TEST(WriteReplyHead, AnnouncesAClosingChosenByTheServingLayer) {
    // On both versions the handler's keep-alive field is dropped once the layer closes. 1.1 then
    // gets Connection: close added, while 1.0 gets no Connection line at all, yet closeAfter is
    // true for both.
    HeaderFields const keepAlive{{"Connection", {"keep-alive"}}, {"Content-Length", {"0"}}};
    std::string head;
    ReplyFraming framing =
        writeReplyHead(head, get11, ReplyStart{200, &keepAlive, {}, true, true}, "D");
    EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: D\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(framing.closeAfter);

    head.clear();
    framing =
        writeReplyHead(head, get10KeepAlive, ReplyStart{200, &keepAlive, {}, true, true}, "D");
    EXPECT_EQ(head, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nDate: D\r\n\r\n");
    EXPECT_TRUE(framing.closeAfter);
}

}  // namespace
