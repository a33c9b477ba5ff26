/*
 * Splits an HTTP request target into a ParsedTarget and decodes percent escapes.
 * parseRequestTarget first rejects control bytes, then handles the CONNECT authority form and "*".
 * It cuts the query off at the first "?", and for an absolute form reads the scheme in small
 * letters and takes the host through setHost. Whatever remains goes to setPath, which stores both
 * the decoded path from decodePercent and the escaped text.
 */
#include "http/request_target.h"

#include "http/byte_class.h"

namespace quillet::http {

namespace {

constexpr ByteClass schemeChars = letters + digits + ByteClass("+-.");

// Control bytes never belong in a target; bytes at or above 0x80 are taken
// as they come.
constexpr ByteClass targetControls = ByteClass::range('\x00', '\x1f') + ByteClass("\x7f");

// Sets the path members from the escaped path; false on a malformed escape.
bool setPath(ParsedTarget& url, std::string_view escaped) {
    auto decoded = decodePercent(escaped);
    if (!decoded) return false;
    url.path = std::move(*decoded);
    url.escapedPath = escaped;
    return true;
}

// Sets the host from an authority, leaving out any user information.
bool setHost(ParsedTarget& url, std::string_view authority) {
    // The last "@" ends the user information, so "a@b@host" gives the host "host".
    auto at = authority.rfind('@');
    auto host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (!hostChars.containsAll(host)) return false;
    url.host = host;
    return true;
}

}  // namespace

std::optional<std::string> decodePercent(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // An escape needs the "%" and two more bytes; for "ab%4", i is 2 and only 2 bytes remain,
        // so it fails.
        if (text.size() - i < 3) return std::nullopt;
        if (!hexDigits.contains(text[i + 1]) || !hexDigits.contains(text[i + 2]))
            return std::nullopt;
        // For example, "%2F" gives 2*16+15 = 47, which is "/".
        result += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
        // This skips the two digits; the loop's own increment then moves past the second one.
        i += 2;
    }
    return result;
}

std::optional<ParsedTarget> parseRequestTarget(std::string_view target, bool isConnect) {
    if (target.empty()) return std::nullopt;
    for (char c : target) {
        if (targetControls.contains(c)) return std::nullopt;
    }
    ParsedTarget url;
    // A CONNECT target that does not begin with "/" is all authority: it becomes the host, and no
    // path is set.
    if (isConnect && target.front() != '/') {
        if (!setHost(url, target)) return std::nullopt;
        return url;
    }
    if (target == "*") {
        url.path = url.escapedPath = "*";
        return url;
    }

    auto rest = target;
    // The query is split off before anything else and is kept escaped. A target of "?x" leaves
    // rest empty and then fails in the scheme branch because it has no colon.
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = rest.substr(question + 1);
        url.hasQuery = true;
        rest = rest.substr(0, question);
    }
    if (rest.empty() || rest.front() != '/') {
        auto colon = rest.find(':');
        auto scheme = rest.substr(0, colon);
        if (colon == std::string_view::npos || scheme.empty() || !letters.contains(scheme[0]) ||
            !schemeChars.containsAll(scheme)) {
            return std::nullopt;
        }
        // OR-ing with 0x20 lowers ASCII letters, so "H" (0x48) becomes "h" (0x68); digits and
        // "+-." are left as they are.
        for (char c : scheme) url.scheme += letters.contains(c) ? static_cast<char>(c | 0x20) : c;
        rest.remove_prefix(colon + 1);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            auto slash = rest.find('/');
            if (!setHost(url, rest.substr(0, slash))) return std::nullopt;
            rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
        } else if (rest.empty() || rest.front() != '/') {
            return std::nullopt;
        }
    }
    if (!setPath(url, rest)) return std::nullopt;
    return url;
}

}  // namespace quillet::http
