// The clean form of a request path and the redirect to it.
#pragma once

#include <string>
#include <string_view>

#include "http/received_request.h"

namespace quillet::http {

// The cleaned form of a decoded path: a leading "/" added, runs of "/"
// collapsed, "." and ".." segments resolved, a trailing "/" kept when the
// path had one. The empty path becomes "/".
std::string cleanPath(std::string_view path);

// The Location of the redirect to `cleanedPath`: the request URL with its
// path replaced (scheme and host kept for an absolute target, query kept),
// every unescaped byte at or above 0x80 written as "%" and lower-case hex.
std::string redirectLocation(ParsedTarget const& url, std::string_view cleanedPath);

// `text` with & < > " ' written as HTML character references.
std::string escapeHtml(std::string_view text);

}  // namespace quillet::http
