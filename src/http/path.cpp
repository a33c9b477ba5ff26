/*
 * Builds cleaned paths and redirect targets. cleanPath normalises a decoded path, and
 * redirectLocation escapes it again and rebuilds the Location around the request's scheme, host
 * and query. escapeHtml makes text fit for an HTML body.
 */
#include "http/path.h"

#include "http/byte_class.h"

namespace quillet::http {

namespace {

// `text` with every byte outside `keep` written as "%" and two lower-case
// hex digits.
void appendEscaped(std::string& out, std::string_view text, ByteClass const& keep) {
    constexpr std::string_view hex = "0123456789abcdef";
    for (char c : text) {
        if (keep.contains(c)) {
            out += c;
            continue;
        }
        auto byte = static_cast<unsigned char>(c);
        out += '%';
        // The high nibble comes first, then the low one, so byte 0xE9 becomes "%e9".
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
}

// The query keeps every ASCII byte as sent; only bytes at or above 0x80 are escaped.
constexpr ByteClass ascii = ByteClass::range('\x00', '\x7f');

}  // namespace

std::string cleanPath(std::string_view path) {
    std::string cleaned;
    cleaned.reserve(path.size() + 1);
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto segment = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // ".." drops the last "/segment" and cannot climb above the root, so "/../a" gives
            // "/a". Tracing "a//b/../c/": "/a", then "/a/b", back to "/a", then "/a/c" with the
            // trailing slash kept.
            cleaned.resize(cleaned.empty() ? 0 : cleaned.rfind('/'));
            continue;
        }
        cleaned += '/';
        cleaned += segment;
    }
    // Everything cancelled out, as in "/.."; the result is the root, with no second slash added
    // for a trailing one.
    if (cleaned.empty()) return "/";
    if (path.ends_with('/')) cleaned += '/';
    return cleaned;
}

std::string redirectLocation(ParsedTarget const& url, std::string_view cleanedPath) {
    std::string location;
    location.reserve(url.scheme.size() + url.host.size() + cleanedPath.size() + url.query.size() +
                     8);
    if (!url.scheme.empty()) {
        location += url.scheme;
        location += ':';
        // A host is written only with a scheme, behind "//"; a scheme with no host puts "scheme:"
        // directly before the path.
        if (!url.host.empty()) {
            location += "//";
            location += url.host;
        }
    }
    // The path is decoded: bytes that would end it or change its meaning
    // (controls, spaces, "%", "?", "#", ...) go back to escapes, so that the
    // Location names the same path and cannot break the header.
    appendEscaped(location, cleanedPath, pathChars);
    if (url.hasQuery) {
        location += '?';
        appendEscaped(location, url.query, ascii);
    }
    return location;
}

std::string escapeHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&#34;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace quillet::http
