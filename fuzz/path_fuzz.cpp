// Path clean-up and the redirect to it on any request target: a cleaned path
// is clean, the Location is safe in a header and leads to the cleaned path
// with no further redirect, and escaped HTML holds no raw special character.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "http/path.h"
#include "http/request_target.h"

namespace {

using namespace quillet::http;

[[noreturn]] void fail(char const* why) {
    std::fprintf(stderr, "property broken: %s\n", why);
    std::abort();
}

// A cleaned path must start with '/', contain no empty or dot segments, and stay the same when
// cleaned again.
void checkCleaned(std::string_view cleaned) {
    if (!cleaned.starts_with('/')) fail("a cleaned path without its leading /");
    if (cleaned.find("//") != std::string_view::npos) fail("// in a cleaned path");
    // The loop starts after the leading '/' and runs while at <= size, so a trailing '/' yields a
    // final empty segment too. For "/a/" the segments are "a" and "".
    for (std::size_t at = 1; at <= cleaned.size();) {
        auto end = cleaned.find('/', at);
        if (end == std::string_view::npos) end = cleaned.size();
        auto segment = cleaned.substr(at, end - at);
        if (segment == "." || segment == "..") fail("a dot segment in a cleaned path");
        at = end + 1;
    }
    if (cleanPath(cleaned) != cleaned) fail("cleaning a cleaned path changes it");
}

void checkLocation(ParsedTarget const& url, std::string const& cleaned) {
    // The Location may carry no CR, LF, space or byte of 0x80 and above.
    std::string location = redirectLocation(url, cleaned);
    for (char c : location) {
        if (c == '\r' || c == '\n' || c == ' ' || static_cast<unsigned char>(c) >= 0x80) {
            fail("a byte in the Location that a header cannot carry");
        }
    }
    // When parsed back as the entry point parses targets, the Location must give the cleaned path,
    // the same scheme and host, and the same presence of a query.
    auto followed = parseRequestTarget(location, false);
    if (!followed) fail("the Location is not a request target");
    if (followed->path != cleaned) fail("the Location names another path");
    if (followed->scheme != url.scheme || followed->host != url.host) {
        fail("the Location names another scheme or host");
    }
    if (followed->hasQuery != url.hasQuery) fail("the Location lost or gained the query");
}

// The check walks the escaped text, failing on any raw < > " ' and decoding each & through the
// table. For example, a<' escapes to a&lt;&#39; and must read back as a<'.
void checkEscapedHtml(std::string_view text) {
    std::string escaped = escapeHtml(text);
    std::string readBack;
    constexpr std::string_view references[] = {"&amp;", "&lt;", "&gt;", "&#34;", "&#39;"};
    constexpr std::string_view characters = "&<>\"'";
    for (std::size_t at = 0; at < escaped.size();) {
        char c = escaped[at];
        if (c == '<' || c == '>' || c == '"' || c == '\'') fail("a raw special character");
        if (c != '&') {
            readBack += c;
            ++at;
            continue;
        }
        std::size_t i = 0;
        while (i < std::size(references) && !escaped.substr(at).starts_with(references[i])) ++i;
        if (i == std::size(references)) fail("a raw &");
        readBack += characters[i];
        at += references[i].size();
    }
    if (readBack != text) fail("escaped HTML does not read back as the text");
}

}  // namespace

// The input is a request target as a request line carries it: no spaces.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view input(reinterpret_cast<char const*>(data), size);
    // Cleaning and escaping are checked on the raw bytes before any filtering.
    checkCleaned(cleanPath(input));
    checkEscapedHtml(input);
    // A space or the lone "*" rules the input out as a path target. Targets that
    // parseRequestTarget refuses are skipped as well.
    if (input.find(' ') != std::string_view::npos || input == "*") return 0;
    auto url = parseRequestTarget(input, false);
    if (!url) return 0;
    // Cleaning is checked a second time, now on the path the parser extracted, and the redirect is
    // built from that result.
    std::string cleaned = cleanPath(url->path);
    checkCleaned(cleaned);
    checkLocation(*url, cleaned);
    return 0;
}
