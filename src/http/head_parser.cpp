/*
 * Parses a request head from its request line and fields, then applies the HTTP/1.x framing rules.
 * It takes Host, Transfer-Encoding and Trailer out of the field map, settles Content-Length to one
 * value, picks the body framing and derives keep-alive. Framing faults give the plain 400 before
 * the checks that carry a reason run. Field flaws are found before the special fields are taken
 * out, so a bad Host or Transfer-Encoding still counts.
 */
#include "http/head_parser.h"

#include <limits>
#include <optional>

#include "http/byte_class.h"
#include "http/field_names.h"
#include "http/field_section.h"
#include "http/request_target.h"

namespace quillet::http {

namespace {

constexpr int maxVersionNumber = 1000000;

Failure badRequest() {
    return Failure{"400 Bad Request"};
}
Failure badRequest(std::string_view reason) {
    return Failure{"400 Bad Request: " + std::string(reason)};
}

// A decimal version number of at most maxVersionNumber; leading zeros are fine.
std::optional<int> parseVersionNumber(std::string_view text) {
    if (text.empty() || !digits.containsAll(text)) return std::nullopt;
    int value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        // Checking after each digit keeps value at most 10,000,009 before the next multiply, so
        // the int never overflows. "1000001" is refused and "0001" reads as 1.
        if (value > maxVersionNumber) return std::nullopt;
    }
    return value;
}

// "HTTP/" major "." minor.
bool parseVersion(std::string_view text, ReceivedRequest& request) {
    // The two common versions skip the general parse; the minor number is the last digit, so
    // "HTTP/1.0" gives 1 and 0.
    if (text == "HTTP/1.1" || text == "HTTP/1.0") {
        request.versionMajor = 1;
        request.versionMinor = text.back() - '0';
        return true;
    }
    if (text.substr(0, 5) != "HTTP/") return false;
    text.remove_prefix(5);
    auto dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    auto major = parseVersionNumber(text.substr(0, dot));
    auto minor = parseVersionNumber(text.substr(dot + 1));
    if (!major || !minor) return false;
    request.versionMajor = *major;
    request.versionMinor = *minor;
    return true;
}

// Method, target and version; the target is parsed into the URL.
bool parseRequestLine(std::string_view line, ReceivedRequest& request) {
    auto firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) return false;
    auto secondSpace = line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) return false;
    auto method = line.substr(0, firstSpace);
    // The target is everything between the first two spaces and the version everything after the
    // second, so a third space lands in the version and fails it.
    auto target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (method.empty() || !tokenChars.containsAll(method)) return false;
    if (!parseVersion(line.substr(secondSpace + 1), request)) return false;
    auto url = parseRequestTarget(target, method == "CONNECT");
    if (!url) return false;
    request.method = method;
    request.target = target;
    request.url = std::move(*url);
    return true;
}

// Takes the values of the field `name` out of `fields`.
std::vector<std::string> takeField(HeaderFields& fields, std::string const& name) {
    // extract moves the node out of the map, so the values are moved, not copied, and the field no
    // longer appears among the request's fields.
    auto node = fields.extract(name);
    return node ? std::move(node.mapped()) : std::vector<std::string>{};
}

// Whether the first value of a version 1.1 request's Transfer-Encoding field
// asks for chunked; nothing when a coding is unknown or repeated.
std::optional<bool> isChunked(std::string_view value) {
    bool chunked = false;
    bool refused = false;
    anyListElement(value, [&](std::string_view coding) {
        if (equalsIgnoringCase(coding, "identity")) return true;
        // A coding other than chunked, or chunked a second time, sets refused: "gzip, chunked" and
        // "chunked, chunked" both give nothing.
        refused = !equalsIgnoringCase(coding, "chunked") || chunked;
        chunked = true;
        return refused;
    });
    if (refused) return std::nullopt;
    return chunked;
}

// A chunked body's Trailer field may not announce the fields that frame it.
bool announcesFramingField(std::vector<std::string> const& trailerValues) {
    for (std::string_view value : trailerValues) {
        if (anyListElement(value, [](std::string_view element) {
                // Each element is compared after canonicalFieldName, the same form the field map's
                // keys are kept in.
                auto name = canonicalFieldName(element);
                return name == "Transfer-Encoding" || name == "Trailer" || name == "Content-Length";
            })) {
            return true;
        }
    }
    return false;
}

// The body length from the Content-Length field, which is reduced to one
// value or removed; nothing when its values differ or one is not a number.
std::optional<std::uint64_t> contentLength(HeaderFields& fields) {
    auto found = fields.find("Content-Length");
    if (found == fields.end()) return 0;
    auto& values = found->second;
    std::string_view first = trimBlanks(values.front());
    for (std::string_view value : values) {
        // Repeated Content-Length lines must agree once blanks are trimmed: "5" and " 5" collapse
        // to one value, while "5" and "6" refuse the head.
        if (trimBlanks(value) != first) return std::nullopt;
    }
    if (values.size() > 1) values.assign(1, std::string(first));
    if (first.empty()) {
        fields.erase(found);
        return 0;
    }
    if (!digits.containsAll(first)) return std::nullopt;
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t length = 0;
    for (char c : first) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Rearranged so nothing overflows: length*10+digit stays at most the int64 maximum, so
        // "9223372036854775808" is refused.
        if (length > (limit - digit) / 10) return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

struct FieldFlaws {
    bool invalidName = false;
    bool invalidValue = false;
};

// Names that could not be brought to canonical form and values with control bytes.
FieldFlaws findFlaws(HeaderFields const& fields) {
    FieldFlaws flaws;
    for (auto const& [name, values] : fields) {
        if (!tokenChars.containsAll(name)) flaws.invalidName = true;
        for (auto const& value : values) {
            for (char c : value) {
                if (fieldValueControls.contains(c)) flaws.invalidValue = true;
            }
        }
    }
    return flaws;
}

}  // namespace

Result<ParsedHead> parseHead(std::string_view head) {
    auto lineEnd = head.find('\n');
    if (lineEnd == std::string_view::npos) return badRequest();
    auto requestLine = head.substr(0, lineEnd);
    // The request line ends at the first LF; a CR before it is dropped, as readFieldSection does
    // for field lines.
    if (!requestLine.empty() && requestLine.back() == '\r') requestLine.remove_suffix(1);

    ParsedHead parsed;
    ReceivedRequest& request = parsed.request;
    if (!parseRequestLine(requestLine, request)) return badRequest();
    HeaderFields& fields = request.fields;
    if (readFieldSection(head.substr(lineEnd + 1), fields)) return badRequest();
    FieldFlaws const flaws = findFlaws(fields);

    bool const isHead = request.method == "HEAD";
    bool const atLeast11 = request.versionMajor > 1 || request.versionMinor >= 1;
    // The HTTP/2 connection preface "PRI * HTTP/2.0" with no fields is let through the version and
    // Host checks below.
    bool const isPreface = request.method == "PRI" && request.target == "*" &&
                           request.versionMajor == 2 && request.versionMinor == 0 && fields.empty();

    auto const hostValues = takeField(fields, "Host");
    // A host in an absolute-form target wins over the Host field; the field is still checked
    // below.
    request.host = !request.url.host.empty() ? request.url.host
                   : hostValues.empty()      ? std::string()
                                             : hostValues.front();

    auto const transferEncoding = takeField(fields, "Transfer-Encoding");
    // Before 1.1, Transfer-Encoding is taken out and ignored, so such a body is framed by
    // Content-Length alone.
    if (atLeast11 && !transferEncoding.empty()) {
        auto chunked = isChunked(transferEncoding.front());
        if (!chunked) return badRequest();
        if (*chunked) {
            request.transferCodings.assign(1, "chunked");
            // With chunked framing any Content-Length is dropped, so contentLength below gives 0
            // and only the chunks frame the body.
            fields.erase("Content-Length");
            if (announcesFramingField(takeField(fields, "Trailer"))) return badRequest();
        }
    }
    bool const chunked = !request.transferCodings.empty();

    auto length = contentLength(fields);
    if (!length) return badRequest();
    // A HEAD request whose Content-Length is anything but "0" is refused.
    if (auto found = fields.find("Content-Length");
        isHead && found != fields.end() && found->second.front() != "0") {
        return badRequest();
    }
    // HEAD wins over everything, then chunked, then a nonzero length; "Content-Length: 0" leaves
    // no body to read.
    parsed.framing = isHead         ? BodyFraming::None
                     : chunked      ? BodyFraming::Chunked
                     : *length != 0 ? BodyFraming::Length
                                    : BodyFraming::None;
    parsed.length = parsed.framing == BodyFraming::Length ? *length : 0;

    if (auto pragma = fields.find("Pragma"); pragma != fields.end() &&
                                             pragma->second.front() == "no-cache" &&
                                             !fields.contains("Cache-Control")) {
        fields["Cache-Control"].assign(1, "no-cache");
    }

    bool const close = hasConnectionToken(fields, "close");
    // A 1.1 request keeps the connection unless it says close. A 1.0 request closes unless it says
    // keep-alive and not close, so 1.0 with "Connection: keep-alive" stays open.
    request.close = atLeast11 ? close : close || !hasConnectionToken(fields, "keep-alive");

    if (request.versionMajor != 1 && !isPreface) return badRequest("unsupported protocol version");
    if (atLeast11 && hostValues.empty() && !isPreface && request.method != "CONNECT") {
        return badRequest("missing required Host header");
    }
    if (hostValues.size() > 1) return badRequest("too many Host headers");
    if (!hostValues.empty() && !hostChars.containsAll(hostValues.front())) {
        return badRequest("malformed Host header");
    }
    if (flaws.invalidName) return badRequest("invalid header name");
    if (flaws.invalidValue) return badRequest("invalid header value");
    return parsed;
}

}  // namespace quillet::http
