/*
 * Checks formatPeerAddress, which renders a TCP endpoint as host:port, with IPv6 hosts in brackets
 * and an IPv4-mapped IPv6 address shown as plain IPv4.
 */
#include "http/peer_address.h"

#include <gtest/gtest.h>

namespace {

using asio::ip::make_address;
using asio::ip::tcp;
using quillet::http::formatPeerAddress;

// IPv6 hosts are bracketed; IPv4 clients on a dual-stack socket lose the mapping.
TEST(FormatPeerAddress, WritesHostAndPortAsClientsKnowThem) {
    struct Case {
        char const* address;
        unsigned short port;
        char const* text;
    };
    Case const cases[] = {
        {"127.0.0.1", 52122, "127.0.0.1:52122"},
        {"::1", 52122, "[::1]:52122"},
        {"::ffff:127.0.0.1", 80, "127.0.0.1:80"},
        {"fe80::1", 1, "[fe80::1]:1"},
        {"::", 0, "[::]:0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(formatPeerAddress(tcp::endpoint(make_address(c.address), c.port)), c.text);
    }
}

}  // namespace
