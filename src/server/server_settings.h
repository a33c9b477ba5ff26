// The settings of the server, filled from the command line at start-up.
#pragma once

#include <cstdint>

namespace quillet::server {

struct ServerSettings {
    std::int64_t port = 80;
    bool withTLS = false;
};

}  // namespace quillet::server
