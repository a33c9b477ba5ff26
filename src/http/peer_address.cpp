#include "http/peer_address.h"

namespace quillet::http {

std::string formatPeerAddress(asio::ip::tcp::endpoint const& peer) {
    auto address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    std::string port = std::to_string(peer.port());
    if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
    return address.to_string() + ":" + port;
}

}  // namespace quillet::http
