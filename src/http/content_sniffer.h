// The Content-Type a reply gets when its handler set none.
#pragma once

#include <span>
#include <string_view>

namespace quillet::http {

// Tells text from binary over the first 512 bytes, as the MIME sniffing rules
// of the WHATWG do for their last two steps: a UTF-16 or UTF-8 byte order
// mark names its charset, a byte that never occurs in text (a control byte
// other than tab, line feed, form feed, carriage return and escape) makes the
// body "application/octet-stream", and anything else is
// "text/plain; charset=utf-8". It does not recognise the signatures that come
// before those steps (HTML, XML, PDF, PostScript, images, audio, video, fonts,
// archives): bodies of those kinds are named text or binary by their bytes.
std::string_view sniffContentType(std::span<char const> body);

}  // namespace quillet::http
