#include <string>

#include <gtest/gtest.h>

#include "support/server_process.h"

namespace {

using namespace quillet::e2e;

std::string echoBody(std::string const& path) { return "Response from dummy server, \"" + path + "\""; }

std::string okReply(std::string const& version, std::string const& path, std::string const& connection = "") {
    return echoReply("\"" + path + "\"", version, connection);
}

// Requests the serving layer answers by itself reach no handler: the built
// server replies exactly and prints nothing.
TEST(Serving, AnswersRefusesAndRedirectsWithoutAReport) {
    struct Case {
        std::string request;
        std::string reply;  // everything the server sends before it closes
    };
    Case const cases[] = {
        {"GET / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 400 Bad Request: missing required Host header\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Connection: close\r\n\r\n400 Bad Request: missing required Host header"},
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n",
         "HTTP/1.1 400 Bad Request: unsupported protocol version\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Connection: close\r\n\r\n400 Bad Request: unsupported protocol version"},
        {"GET /\r\nHost: h\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
         "400 Bad Request"},
        {"POST /e HTTP/1.1\r\nHost: h\r\nExpect: later\r\nContent-Length: 1\r\n\r\nz",
         "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n"},
        {"OPTIONS * HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: <date>\r\nConnection: close\r\n\r\n"},
        {"GET * HTTP/1.1\r\nHost: h\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n"},
        {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
         "Date: <date>\r\nContent-Length: 19\r\nConnection: close\r\n\r\n404 page not found\n"},
        {"GET /a/../b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /b\r\n"
         "Date: <date>\r\nContent-Length: 37\r\nConnection: close\r\n\r\n"
         "<a href=\"/b\">Moved Permanently</a>.\n\n"},
        {"HEAD /a/../b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /b\r\n"
         "Date: <date>\r\nConnection: close\r\n\r\n"},
        {"POST //x HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\nConnection: close\r\n\r\nzz",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nDate: <date>\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n"},
    };
    ServerProcess server;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(maskDate(exchangeRaw(server.port(), c.request)), c.reply);
    }
    EXPECT_EQ(server.stdoutText(), startupLine(server.port()));
    EXPECT_EQ(server.stderrText(), "");
}

// The echo reply is framed by its length up to 2,048 bytes; past that it is
// chunked for HTTP/1.1 and delimited by the close for HTTP/1.0.
TEST(Serving, FramesTheEchoReplyAtTheBufferSize) {
    std::string const fits = "/" + std::string(2017, 'f');   // a 2,048-byte reply
    std::string const spills = "/" + std::string(2018, 's');  // a 2,049-byte reply
    ServerProcess server;

    RawConnection client(server.port());
    client.send("GET " + fits + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(maskDate(client.readReply()), okReply("HTTP/1.1", fits));
    client.send("GET " + spills + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(maskDate(client.readReply()),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Transfer-Encoding: chunked\r\n\r\n801\r\n" + echoBody(spills) + "\r\n0\r\n\r\n");
    client.send("HEAD " + spills + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(maskDate(client.readReply(true)),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n");
    client.send("HEAD " + fits + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(maskDate(client.readReply(true)),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 2048\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\n");

    EXPECT_EQ(maskDate(exchangeRaw(server.port(), "GET " + spills + " HTTP/1.0\r\n\r\n")),
              "HTTP/1.0 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                  echoBody(spills));
}

// HTTP/1.0 stays open only when asked and the reply has a length; pipelined
// requests are answered in order; a client that waits for 100 Continue gets
// it once the body is read.
TEST(Serving, KeepsAliveAnswersInOrderAndSaysContinue) {
    ServerProcess server;
    RawConnection old(server.port());
    old.send("GET /one HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(maskDate(old.readReply()), okReply("HTTP/1.0", "/one", "Connection: keep-alive\r\n"));
    old.send("GET /two HTTP/1.0\r\n\r\n");
    EXPECT_EQ(maskDate(old.readUntilClose()), okReply("HTTP/1.0", "/two"));

    RawConnection piped(server.port());
    piped.send("GET /p1 HTTP/1.1\r\nHost: h\r\n\r\nGET /p2 HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(maskDate(piped.readReply()), okReply("HTTP/1.1", "/p1"));
    EXPECT_EQ(maskDate(piped.readReply()), okReply("HTTP/1.1", "/p2"));

    RawConnection waiting(server.port());
    waiting.send("POST /c HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(waiting.readReply(), "HTTP/1.1 100 Continue\r\n\r\n");
    waiting.send("hello");
    EXPECT_EQ(maskDate(waiting.readReply()), okReply("HTTP/1.1", "/c"));
}

}  // namespace
