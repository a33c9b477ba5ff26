// What a handler writes its reply body through.
#pragma once

#include <span>

#include "http/asio.h"

namespace quillet::http {

class ReplyWriter {
public:
    virtual ~ReplyWriter() = default;

    // Writes reply body bytes. The first write fixes the status (200) and the
    // header fields. A failure to reach the client is not reported here: the
    // serving layer closes the connection once the handler returns.
    virtual asio::awaitable<void> write(std::span<char const> bytes) = 0;
};

}  // namespace quillet::http
