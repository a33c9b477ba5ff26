// The request target of a request line, split into scheme, host, path and query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/received_request.h"

namespace quillet::http {

// Parses `target` as the server sees it: "*"; an origin-form path with
// query; an absolute URL ("scheme://authority/path?query" or
// "scheme:/path?query"), whose scheme is kept in small letters and whose
// host (port included, user information left out) becomes the host; or, for
// CONNECT, an authority that does not begin with "/", which becomes the
// host alone. A "#" is part of the path. Nothing when the target is empty,
// holds a control byte, has a malformed percent escape in its path or an
// authority with a byte that a host cannot hold.
std::optional<ParsedTarget> parseRequestTarget(std::string_view target, bool isConnect);

// `text` with every "%" and two hex digits replaced by the byte they name;
// nothing when a "%" is not followed by two hex digits.
std::optional<std::string> decodePercent(std::string_view text);

}  // namespace quillet::http
