#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"

namespace {

using namespace quillet::e2e;

std::string const rule = "===========================================\n";

// Masks what changes from run to run: the client's port and the time.
std::string maskReport(std::string text) {
    for (auto at = text.find("\nFROM:  "); at != std::string::npos;
         at = text.find("\nFROM:  ", at + 1)) {
        auto end = text.find('\n', at + 1);
        auto colon = text.rfind(':', end);
        text.replace(colon + 1, end - colon - 1, "<port>");
    }
    for (auto at = text.find("\nDATE:  "); at != std::string::npos;
         at = text.find("\nDATE:  ", at + 1)) {
        auto start = at + 8;
        text.replace(start, text.find('\n', start) - start, "<date>");
    }
    return text;
}

std::string preamble(std::string const& host = "127.0.0.1") {
    return "\n============== REQUEST START ==============\nFROM:  " + host +
           ":<port>\nDATE:  <date>\n" + rule;
}

std::string bodyOf(std::string const& reply) {
    auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

// Standard output after the start-up line, masked, once it holds at least
// `size` bytes so masked (a terminal's output reaches the harness later
// than the reply reaches the client).
std::string reportsOf(ServerProcess const& server, std::size_t size) {
    auto const startup = startupLine(server.port());
    auto afterStartup = [&](std::string const& out) {
        return maskReport(out.substr(std::min(out.size(), startup.size())));
    };
    auto text = server.waitForStdout(
        [&](std::string const& out) { return afterStartup(out).size() >= size; });
    EXPECT_EQ(text.substr(0, startup.size()), startup);
    return afterStartup(text);
}

// The whole report of a GET through a pipe, and the reply framed around the
// reply line. The green block keeps the dump's CR LF; the lines the server
// writes itself end in a line feed alone.
TEST(EchoReport, PrintsAGetWithoutColorThroughAPipe) {
    ServerProcess server({.environment = {{"TERM", "xterm-256color"}}});
    RawConnection client(server.port());
    client.send(
        "GET /x?y=1 HTTP/1.1\r\nHost: example.com\r\nuser-agent: raw\r\nAccept:  */* \r\n\r\n");
    EXPECT_EQ(maskDate(client.readReply()),
              "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Length: 32\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\n"
              "Response from dummy server, \"/x\"");
    EXPECT_TRUE(std::regex_search(
        server.stdoutText(), std::regex("\nDATE:  [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                                        "[0-9]{2}(Z|[-+][0-9]{2}:[0-9]{2})\n")));
    std::string const expected = preamble() +
                                 "GET /x?y=1 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n"
                                 "User-Agent: raw\n\n\n";
    EXPECT_EQ(reportsOf(server, expected.size()), expected);
}

// Colour needs a terminal, and TERM=dumb switches it off there too; the
// client's own escape bytes pass unchanged either way.
TEST(EchoReport, ColorsTheBlocksOnATerminalUnlessTermIsDumb) {
    struct Case {
        char const* term;
        std::string blocks;
    };
    Case const cases[] = {
        {"xterm",
         "\x1b[32mPOST / HTTP/1.1\r\nHost: h\r\nContent-Length: 7\n\x1b[0m\n"
         "\x1b[33m\x1b[1m!!\r\n\x1b[0m"},
        {"dumb", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 7\n\n\x1b[1m!!\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.term);
        ServerProcess server({.terminal = true, .environment = {{"TERM", c.term}}});
        RawConnection client(server.port());
        client.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 7\r\n\r\n\x1b[1m!!\r");
        EXPECT_EQ(bodyOf(client.readReply()), "Response from dummy server, \"/\"");
        std::string const expected = preamble() + c.blocks;
        EXPECT_EQ(reportsOf(server, expected.size()), expected);
    }
}

// A chunked body is shown re-chunked from its decoded bytes, with the
// Transfer-Encoding line in small letters and no Content-Length.
TEST(EchoReport, ShowsAChunkedBodyInFreshChunks) {
    ServerProcess server;
    RawConnection client(server.port());
    client.send(
        "POST /up HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\n"
        "3;ext=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: t\r\n\r\n");
    EXPECT_EQ(bodyOf(client.readReply()), "Response from dummy server, \"/up\"");
    std::string const expected = preamble() +
                                 "POST /up HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\n\n"
                                 "5\r\nhello\r\n0\n";
    EXPECT_EQ(reportsOf(server, expected.size()), expected);
}

// A body that cannot be read whole: the failure line, an empty head block,
// no body block, no reply, and the abandonment in the log. A body announced
// past the size limit is refused before its bytes are waited for.
TEST(EchoReport, AbandonsARequestWhoseBodyCannotBeRead) {
    struct Case {
        char const* why;
        std::string request;
        bool endsSending;
        std::string failure;
    };
    Case const cases[] = {
        {"cut short", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc", true,
         "unexpected EOF"},
        {"too large", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3000000000\r\n\r\n", false,
         "http: request body too large"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        ServerProcess server;
        RawConnection client(server.port());
        client.send(c.request);
        if (c.endsSending) client.shutdownWrite();
        EXPECT_EQ(client.readUntilClose(), "");
        std::string const expected = c.failure + "\n" + preamble() + "\n\n";
        EXPECT_EQ(reportsOf(server, expected.size()), expected);
        auto log = server.waitForStderr(
            [&](std::string const& err) { return err.find(c.failure) != std::string::npos; });
        EXPECT_TRUE(std::regex_search(
            log, std::regex("^[0-9/]{10} [0-9:]{8} http: panic serving 127\\.0\\.0\\.1:[0-9]+: " +
                            c.failure + "\n")))
            << log;
    }
}

// The reply names the decoded path in quoted form.
TEST(EchoReply, QuotesTheDecodedPath) {
    struct Case {
        char const* target;
        char const* quoted;
    };
    Case const cases[] = {
        {"/%22%5C%0A", R"("/\"\\\n")"},
        {"/%00%FF", R"("/\x00\xff")"},
        {"/%7F", R"("/\u007f")"},
        {"/%C2%A0", R"("/\u00a0")"},
        {"/%C3%A9", "\"/\xc3\xa9\""},
        {"/%D5%A0", R"("/\u0560")"},
        {"/%F3%B0%80%80", R"("/\U000f0000")"},
        {"/a+b?q=1", R"("/a+b")"},
        {"/a%2Fb", R"("/a/b")"},
        {"/a#frag", R"("/a#frag")"},
    };
    ServerProcess server;
    RawConnection client(server.port());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.target);
        client.send(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_EQ(bodyOf(client.readReply()),
                  std::string("Response from dummy server, ") + c.quoted);
    }
}

// An IPv6 client's address stands in square brackets.
TEST(EchoReport, ShowsAnIpv6ClientInBrackets) {
    if (access("/proc/net/if_inet6", F_OK) != 0) GTEST_SKIP() << "no IPv6 here";
    ServerProcess server;
    RawConnection client(server.port(), "::1");
    client.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    client.readReply();
    std::string const expected = preamble("[::1]") + "GET / HTTP/1.1\r\nHost: h\n\n\n";
    EXPECT_EQ(reportsOf(server, expected.size()), expected);
}

// Many clients at once, with bodies larger than a pipe holds: every report
// is one contiguous run of standard output.
TEST(EchoReport, KeepsTheReportsOfConcurrentClientsWhole) {
    constexpr int clients = 16;
    auto bodyOf = [](int i) {
        return std::string(static_cast<std::size_t>(1000 + i * 9000), static_cast<char>('a' + i));
    };
    ServerProcess server;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            RawConnection client(server.port());
            auto body = bodyOf(i);
            client.send("POST /" + std::to_string(i) + " HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
            client.readReply();
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<std::string> expected;
    std::size_t total = 0;
    for (int i = 0; i < clients; ++i) {
        auto body = bodyOf(i);
        expected.push_back(preamble() + "POST /" + std::to_string(i) +
                           " HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                           std::to_string(body.size()) + "\n\n" + body + "\n");
        total += expected.back().size();
    }
    auto printed = reportsOf(server, total);
    for (auto const& report : expected) {
        SCOPED_TRACE(report.substr(preamble().size(), 10));
        EXPECT_NE(printed.find(report), std::string::npos);
    }
    EXPECT_EQ(printed.size(), total);
}

}  // namespace
