#include "http/exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_connection.h"

namespace {

using namespace std::chrono_literals;
using quillet::e2e::maskDate;
using quillet::e2e::RawConnection;
using quillet::http::ReceivedRequest;
using quillet::http::ReplyWriter;
using quillet::http::Router;
using testing::HasSubstr;
using testing::StartsWith;

// Handlers picked by the first segment of the path:
//   /size/N,M   writes N bytes of "x" in one write, then M bytes in another
//   /body       reads the whole body, then writes it and its trailers, or the failure
//   /ignore     writes "ignored" and leaves the body unread
//   /throw      throws before writing; /throw-late writes 10 bytes, then throws
//   anything else writes "path=" and the path
asio::awaitable<void> testHandler(ReplyWriter& reply, ReceivedRequest& request,
                                  std::promise<std::string>* bodyFailure) {
    std::string_view path = request.url.path;
    if (path.starts_with("/size/")) {
        std::string sizes(path.substr(6));
        for (std::size_t at = 0; at < sizes.size(); at = sizes.find(',', at) + 1) {
            co_await reply.write(std::string(std::stoul(sizes.substr(at)), 'x'));
            if (sizes.find(',', at) == std::string::npos) break;
        }
    } else if (path == "/body") {
        std::string body;
        char chunk[1000];
        for (;;) {
            if (!request.body) break;
            auto read = co_await request.body->read(chunk);
            if (!read) {
                if (bodyFailure) bodyFailure->set_value(read.failure().message);
                co_await reply.write("failure: " + read.failure().message);
                co_return;
            }
            if (read.value() == 0) break;
            body.append(chunk, read.value());
        }
        for (auto const& [name, values] : request.trailers)
            body += "|" + name + "=" + values.front();
        co_await reply.write(body);
    } else if (path == "/ignore") {
        co_await reply.write(std::string_view("ignored"));
    } else if (path == "/throw") {
        throw std::runtime_error("boom");
    } else if (path == "/throw-late") {
        co_await reply.write(std::string_view("0123456789"));
        throw std::runtime_error("late boom");
    } else {
        co_await reply.write("path=" + std::string(path));
    }
}

// The exchange on real loopback connections, served by a thread of its own.
class Exchange : public testing::Test {
  protected:
    void SetUp() override {
        router_.handle("/", [this](ReplyWriter& reply, ReceivedRequest& request) {
            ++handlerCalls_;
            return testHandler(reply, request, bodyFailure_.load());
        });
        acceptor_.open(asio::ip::tcp::v4());
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(context_, acceptLoop(), [](std::exception_ptr) {});
        thread_ = std::thread([this] { context_.run(); });
    }

    void TearDown() override {
        context_.stop();
        thread_.join();
    }

    asio::awaitable<void> acceptLoop() {
        for (;;) {
            asio::ip::tcp::endpoint peer;
            auto [failure, socket] = co_await acceptor_.async_accept(peer, quillet::asTuple);
            if (failure) co_return;
            quillet::http::serveConnection(std::move(socket), peer, router_);
        }
    }

    // Sends the bytes, ends the stream and gives every byte of the answer,
    // its Date values masked.
    std::string converse(std::string_view request) {
        RawConnection connection(port_);
        connection.send(request);
        connection.shutdownWrite();
        return maskDate(connection.readUntilClose());
    }

    int port() const { return port_; }

    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_{context_};
    Router router_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> handlerCalls_ = 0;
    std::atomic<std::promise<std::string>*> bodyFailure_ = nullptr;
};

std::string const xs2048(2048, 'x');
std::string const xs2049(2049, 'x');

// The reply to a second request, proof that the connection stayed open.
constexpr std::string_view next = "GET /next HTTP/1.1\r\nHost: t\r\n\r\n";
constexpr std::string_view nextReply =
    "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 10\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/next";

// A body that fits the 2,048-byte reply buffer goes out with its length;
// a longer one is chunked on 1.1 and ends with the connection on 1.0. HEAD
// gets the same head and no body bytes. The request that follows shows
// whether the connection stayed open.
TEST_F(Exchange, FramesTheReplyByItsLengthAndTheVersion) {
    struct Case {
        std::string request;
        std::string reply;
    };
    Case const cases[] = {
        {"GET /size/2048 HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 2048\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
             xs2048 + std::string(nextReply)},
        {"GET /size/2049 HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Transfer-Encoding: chunked\r\n\r\n801\r\n" +
             xs2049 + "\r\n0\r\n\r\n" + std::string(nextReply)},
        {"GET /size/2000,100 HTTP/1.1\r\nHost: t\r\n\r\n",  // the buffer fills up, then goes out
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Transfer-Encoding: chunked\r\n\r\n800\r\n" +
             xs2048 + "\r\n34\r\n" + std::string(52, 'x') + "\r\n0\r\n\r\n" +
             std::string(nextReply)},
        {"GET /size/1000,1000 HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 2000\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
             std::string(2000, 'x') + std::string(nextReply)},
        {"GET /size/2048 HTTP/1.0\r\n\r\n",
         "HTTP/1.0 200 OK\r\nDate: <date>\r\nContent-Length: 2048\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
             xs2048},
        {"GET /size/2049 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.0 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
             xs2049},
        {"HEAD /size/2048 HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 2048\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
             std::string(nextReply)},
        {"HEAD /size/2049 HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
             std::string(nextReply)},
        {"GET /size/0 HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n" + std::string(nextReply)},
        {"HEAD /size/0 HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\n\r\n" + std::string(nextReply)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(converse(c.request + std::string(next)), c.reply);
    }
}

// Who asks to keep the connection, and who to close it.
TEST_F(Exchange, KeepsOrClosesTheConnectionAsTheRequestAsks) {
    struct Case {
        std::string request;
        std::string reply;
    };
    Case const cases[] = {
        {"GET /a HTTP/1.1\r\nHost: t\r\nConnection: Close\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\npath=/a"},
        {"GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
         "HTTP/1.0 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nConnection: keep-alive\r\n\r\npath=/a" +
             std::string(nextReply)},
        {"HEAD /size/2049 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.0 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Connection: keep-alive\r\n\r\n" +
             std::string(nextReply)},
        {"GET /a HTTP/1.0\r\nHost: t\r\n\r\n",
         "HTTP/1.0 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/a"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(converse(c.request + std::string(next)), c.reply);
    }
}

// Pipelined requests are answered one by one, in order, stray line ends
// after a POST body included.
TEST_F(Exchange, AnswersPipelinedRequestsInOrder) {
    EXPECT_EQ(converse("GET /1 HTTP/1.1\r\nHost: t\r\n\r\n"
                       "POST /body HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nab\r\n\r\n"
                       "GET /3 HTTP/1.1\r\nHost: t\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/1"
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 2\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\nab"
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/3");
}

// Connections of one thread share read and write buffers, which an idle
// connection gives back. Each must still see only its own bytes: a body that
// arrives in pieces, a pipelined head kept half-read while another
// connection's buffer comes and goes, and replies that wait to leave
// together.
TEST_F(Exchange, KeepsEachConnectionsBytesApartWhileTheyShareBuffers) {
    auto reply = [](std::string_view body) {
        std::string length = std::to_string(body.size());
        return "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: " + length +
               "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + std::string(body);
    };
    RawConnection a(port());
    RawConnection b(port());
    RawConnection c(port());
    c.send("GET /c1 HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(maskDate(c.readReply()), reply("path=/c1"));
    a.send("POST /body HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\naaaaa");
    b.send("GET /b1 HTTP/1.1\r\nHost: t\r\n\r\nGET /b2 HTTP/1.1\r\nHo");
    EXPECT_EQ(maskDate(b.readReply()), reply("path=/b1"));
    c.send("GET /c2 HTTP/1.1\r\nHost: t\r\n\r\nGET /c3 HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(maskDate(c.readReply()), reply("path=/c2"));
    EXPECT_EQ(maskDate(c.readReply()), reply("path=/c3"));
    a.send("AAAAA");
    EXPECT_EQ(maskDate(a.readReply()), reply("aaaaaAAAAA"));
    b.send("st: t\r\n\r\n");
    EXPECT_EQ(maskDate(b.readReply()), reply("path=/b2"));
    a.send("GET /a2 HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(maskDate(a.readReply()), reply("path=/a2"));
}

// Once the connections of a thread hold 128 buffers, one that waits idle
// gives its buffer and its coroutine up. It must come back as it was: the
// line ends a client sends after a POST body are still skipped, and the
// connections that kept their buffers go on too.
TEST_F(Exchange, ServesAConnectionThatWaitedIdleWithoutItsBuffer) {
    std::vector<std::unique_ptr<RawConnection>> holders;
    for (int i = 0; i < 130; ++i) {
        holders.push_back(std::make_unique<RawConnection>(port()));
        // Half of the second head stays in the connection's buffer.
        holders.back()->send("GET /h1 HTTP/1.1\r\nHost: t\r\n\r\nGET /h2 HTTP/1.1\r\n");
        EXPECT_THAT(holders.back()->readReply(), HasSubstr("path=/h1"));
    }
    RawConnection idle(port());
    idle.send("POST /body HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nab");
    EXPECT_THAT(idle.readReply(), HasSubstr("\r\n\r\nab"));
    idle.send("\r\nGET /after HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(maskDate(idle.readReply()),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 11\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/after");
    for (auto& holder : holders) {
        holder->send("Host: t\r\n\r\n");
        EXPECT_THAT(holder->readReply(), HasSubstr("path=/h2"));
    }
}

// A body the handler left unread is read off the wire before the next
// request; one too long for that closes the connection instead.
TEST_F(Exchange, DropsTheBodyTheHandlerLeftUnread) {
    std::string const ignoredReply =
        "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nignored";
    EXPECT_EQ(converse("POST /ignore HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "3\r\nabc\r\n0\r\n\r\n" +
                       std::string(next)),
              ignoredReply + std::string(nextReply));
    // A HEAD request's body is empty for the handler, but not left on the wire.
    EXPECT_EQ(converse("HEAD /body HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "3\r\nabc\r\n0\r\n\r\n" +
                       std::string(next)),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\n\r\n" + std::string(nextReply));
    std::string const large(256 * 1024 + 1, 'b');
    EXPECT_EQ(converse("POST /ignore HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                       std::to_string(large.size()) + "\r\n\r\n" + large + std::string(next)),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\nignored");
}

// The client that expects to be told to continue hears so when the
// handler starts reading, and sends its body only then.
TEST_F(Exchange, SendsContinueWhenTheHandlerFirstReads) {
    RawConnection connection(port());
    connection.send(
        "POST /body HTTP/1.1\r\nHost: t\r\nExpect: 100-Continue\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(connection.readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    connection.send("data");
    EXPECT_EQ(maskDate(connection.readReply()),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 4\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\ndata");
}

// No interim reply on 1.0, or without a body; a handler that never reads
// a body it was to be told to send closes the connection after its reply.
TEST_F(Exchange, SendsNoContinueWhereItIsNotWanted) {
    EXPECT_EQ(
        converse("POST /body HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nab"),
        "HTTP/1.0 200 OK\r\nDate: <date>\r\nContent-Length: 2\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nab");
    EXPECT_EQ(
        converse("GET /a HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n\r\n" + std::string(next)),
        "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/a" +
            std::string(nextReply));
    EXPECT_EQ(converse("POST /ignore HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
                       "Content-Length: 2\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\nignored");
}

// Requests the serving layer answers by itself: the handler never runs.
TEST_F(Exchange, AnswersExpectationsStarAndConnectItself) {
    struct Case {
        std::string request;
        std::string reply;
    };
    Case const cases[] = {
        {"POST /a HTTP/1.1\r\nHost: t\r\nExpect: something\r\nContent-Length: 1\r\n\r\nz",
         "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nDate: <date>\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"OPTIONS * HTTP/1.1\r\nHost: t\r\n\r\n" + std::string(next),
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: <date>\r\n\r\n" + std::string(nextReply)},
        {"OPTIONS * HTTP/1.1\r\nHost: t\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'o') +
             std::string(next),
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: <date>\r\n\r\n" + std::string(nextReply)},
        {"OPTIONS * HTTP/1.1\r\nHost: t\r\nContent-Length: 4097\r\n\r\n" + std::string(4097, 'o') +
             std::string(next),
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: <date>\r\nConnection: close\r\n\r\n"},
        {"GET * HTTP/1.1\r\nHost: t\r\n\r\n" + std::string(next),
         "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nDate: <date>\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"GET * HTTP/1.0\r\n\r\n",
         "HTTP/1.0 400 Bad Request\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n"},
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nDate: <date>\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n" + std::string(next),
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "X-Content-Type-Options: nosniff\r\nDate: <date>\r\nContent-Length: 19\r\n\r\n"
         "404 page not found\n" +
             std::string(nextReply)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        EXPECT_EQ(converse(c.request), c.reply);
    }
    EXPECT_EQ(handlerCalls_, 3);  // only for the requests that followed
}

// CONNECT with a path reaches the handler, path as sent.
TEST_F(Exchange, HandsConnectWithAPathToTheHandler) {
    EXPECT_EQ(converse("CONNECT /x/../y HTTP/1.1\r\nHost: t\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 12\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/x/../y");
}

// A path that is not clean is redirected to its clean form, and the
// connection serves the next request.
TEST_F(Exchange, RedirectsToTheCleanPath) {
    struct Case {
        std::string request;
        std::string reply;
    };
    Case const cases[] = {
        {"GET /a/../b HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Location: /b\r\nDate: <date>\r\nContent-Length: 37\r\n\r\n"
         "<a href=\"/b\">Moved Permanently</a>.\n\n"},
        {"HEAD /a/../b HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Location: /b\r\nDate: <date>\r\n\r\n"},
        {"POST //x HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nzz",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nDate: <date>\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"GET /a/.?q=1&r=2 HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Location: /a?q=1&r=2\r\nDate: <date>\r\nContent-Length: 49\r\n\r\n"
         "<a href=\"/a?q=1&amp;r=2\">Moved Permanently</a>.\n\n"},
        {"GET http://h.example HTTP/1.1\r\nHost: t\r\n\r\n",
         "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Location: http://h.example/\r\nDate: <date>\r\nContent-Length: 52\r\n\r\n"
         "<a href=\"http://h.example/\">Moved Permanently</a>.\n\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(converse(c.request + std::string(next)), c.reply + std::string(nextReply));
    }
    EXPECT_EQ(handlerCalls_, 5);  // only for the requests that followed
    EXPECT_EQ(converse("GET /a/ HTTP/1.1\r\nHost: t\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 8\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/a/");
}

// A head that cannot be served gets the exact refusal and the close; a
// stream that ends before any head gets nothing.
TEST_F(Exchange, RefusesHeadsItCannotServe) {
    auto refusal = [](std::string const& text) {
        return "HTTP/1.1 " + text +
               "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + text;
    };
    struct Case {
        std::string request;
        std::string reply;
    };
    Case const cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", refusal("400 Bad Request: missing required Host header")},
        {"GET / HTTP/2.0\r\nHost: t\r\n\r\n",
         refusal("400 Bad Request: unsupported protocol version")},
        {"GET /\r\nHost: t\r\n\r\n", refusal("400 Bad Request")},
        {"GET / HTTP/1.1\r\nHost: t\r\nX-A: 1", refusal("400 Bad Request")},  // cut off
        {"", ""},
        {"POST /body HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n\r\n\r\n" + std::string(next),
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n" +
             std::string(nextReply)},  // up to four line ends after a POST are skipped
        {"POST /body HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n\r\n\r\n\r\n" +
             std::string(next),
         "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 0\r\n\r\n" +
             refusal("400 Bad Request")},  // ...but no more
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(converse(c.request), c.reply);
    }
}

// A head may take 1,052,672 bytes of the connection; one byte more is
// refused with 431 before the head is complete.
TEST_F(Exchange, RefusesHeadsPastTheSizeLimitWith431) {
    std::string const start = "GET /a HTTP/1.1\r\nHost: t\r\nX-Long: ";
    std::size_t const limit = 1048576 + 4096;
    std::string const fitting = start + std::string(limit - start.size() - 4, 'l') + "\r\n\r\n";
    ASSERT_EQ(fitting.size(), limit);
    EXPECT_EQ(converse(fitting),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 7\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/a");

    std::string const overlong = start + std::string(limit - start.size() + 1, 'l');
    RawConnection connection(port());
    connection.send(overlong);
    EXPECT_EQ(connection.readUntilClose(),
              "HTTP/1.1 431 Request Header Fields Too Large\r\n"
              "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
              "431 Request Header Fields Too Large");
}

// A handler that throws is logged and its connection closed without a
// word, even when it had written; other connections go on.
TEST_F(Exchange, LogsAThrowingHandlerAndClosesOnlyItsConnection) {
    RawConnection bystander(port());
    bystander.send("GET /before HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_THAT(bystander.readReply(), HasSubstr("path=/before"));

    testing::internal::CaptureStderr();
    std::string const silent =
        converse("GET /throw HTTP/1.1\r\nHost: t\r\n\r\n" + std::string(next));
    std::string const silentToo = converse("GET /throw-late HTTP/1.1\r\nHost: t\r\n\r\n");
    // The reply to the request before the failing one still goes out.
    std::string const afterFirst = converse(
        "GET /first HTTP/1.1\r\nHost: t\r\n\r\n"
        "GET /throw HTTP/1.1\r\nHost: t\r\n\r\n");
    std::string const log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(silent, "");
    EXPECT_EQ(silentToo, "");
    EXPECT_EQ(afterFirst,
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 11\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\npath=/first");
    EXPECT_THAT(log, testing::MatchesRegex(
                         "[0-9/]+ [0-9:]+ http: panic serving 127\\.0\\.0\\.1:[0-9]+: boom\n"
                         "failure of type std::runtime_error\n"
                         "while serving GET /throw HTTP/1\\.1\n"
                         "[0-9/]+ [0-9:]+ http: panic serving 127\\.0\\.0\\.1:[0-9]+: late boom\n"
                         "failure of type std::runtime_error\n"
                         "while serving GET /throw-late HTTP/1\\.1\n"
                         "[0-9/]+ [0-9:]+ http: panic serving 127\\.0\\.0\\.1:[0-9]+: boom\n"
                         "failure of type std::runtime_error\n"
                         "while serving GET /throw HTTP/1\\.1\n"));

    bystander.send("GET /after HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_THAT(bystander.readReply(), HasSubstr("path=/after"));
}

// What a handler sees when the body cannot be read: the exact text of
// each failure; and a chunked body that can be read, with its trailers.
TEST_F(Exchange, ShowsTheHandlerWhyTheBodyCannotBeRead) {
    // A body that failed leaves the connection's framing unknown: it closes.
    auto answer = [](std::string const& body, bool closes = true) {
        return "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nContent-Type: text/plain; charset=utf-8\r\n" +
               (closes ? "Connection: close\r\n" : "") + "\r\n" + body;
    };
    std::string const post = "POST /body HTTP/1.1\r\nHost: t\r\n";
    std::string const chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    struct Case {
        std::string request;
        std::string reply;
    };
    Case const cases[] = {
        {post + "Content-Length: 10\r\n\r\nabc", answer("failure: unexpected EOF")},
        {chunked + "3\r\nabc\r\nzz\r\n", answer("failure: invalid byte in chunk length")},
        {chunked + "3\r\nabcXY", answer("failure: malformed chunked encoding")},
        {chunked + "3\r\nab", answer("failure: http: unexpected EOF reading trailer")},
        // Lines are bounded by the connection's 4,096-byte buffer.
        {chunked + "3;" + std::string(4100, 'e') + "\r\nabc\r\n0\r\n\r\n",
         answer("failure: header line too long")},
        {chunked + "0\r\nX-Long: " + std::string(4100, 't') + "\r\n\r\n",
         answer("failure: http: suspiciously long trailer after chunked body")},
        {chunked + "3\r\nabc\r\n2\r\nde\r\n0\r\nX-Sum: 5\r\n\r\n", answer("abcde|X-Sum=5", false)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(converse(c.request), c.reply);
    }
}

// A connection that fails while the body is read gives the network's own words.
TEST_F(Exchange, ShowsTheNetworkFailureWhileTheBodyIsRead) {
    std::promise<std::string> failure;
    bodyFailure_ = &failure;
    auto seen = failure.get_future();
    {
        // The interim reply shows that the handler is reading the body.
        RawConnection connection(port());
        connection.send(
            "POST /body HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
            "Content-Length: 100\r\n\r\n");
        EXPECT_EQ(connection.readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
        connection.send("abc");
        connection.reset();
    }
    ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(seen.get(), "Connection reset by peer");
}

}  // namespace
