// parseHead on any bytes: it never crashes, refuses only with the 400 texts,
// and a head it accepts has the shape a handler relies on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "http/byte_class.h"
#include "http/field_names.h"
#include "http/head_parser.h"

namespace {

using namespace quillet::http;

[[noreturn]] void fail(char const* why) {
    std::fprintf(stderr, "property broken: %s\n", why);
    std::abort();
}

// Every name must be non-empty, made of token characters, and already canonical. Every field must
// have at least one value, each trimmed of blanks and free of control bytes and LF.
void checkFields(HeaderFields const& fields) {
    for (auto const& [name, values] : fields) {
        if (name.empty() || canonicalFieldName(name) != name || !tokenChars.containsAll(name)) {
            fail("a field name that is not canonical");
        }
        if (values.empty()) fail("a field without values");
        for (std::string_view value : values) {
            if (trimBlanks(value) != value) fail("an untrimmed value");
            for (char c : value) {
                if (fieldValueControls.contains(c) || c == '\n') fail("a control byte in a value");
            }
        }
    }
    // Neither of these names may remain among the fields of an accepted head.
    if (fields.contains("Host") || fields.contains("Transfer-Encoding")) {
        fail("Host or Transfer-Encoding left in the fields");
    }
}

void checkHead(ParsedHead const& head) {
    auto const& request = head.request;
    checkFields(request.fields);
    // Any listed coding counts as chunked, and the only list allowed is exactly {"chunked"}.
    bool const chunked = !request.transferCodings.empty();
    if (chunked && request.transferCodings != std::vector<std::string>{"chunked"}) {
        fail("a transfer coding other than chunked");
    }
    if (chunked &&
        (request.fields.contains("Content-Length") || request.fields.contains("Trailer"))) {
        fail("Content-Length or Trailer beside chunked");
    }
    // Chunked framing holds exactly when codings are present and the method is not HEAD.
    if ((head.framing == BodyFraming::Chunked) != (chunked && request.method != "HEAD")) {
        fail("chunked framing that does not follow the codings");
    }
    // Length framing goes with a non-zero length only, so a zero length must come with other
    // framing.
    if ((head.framing == BodyFraming::Length) != (head.length != 0)) {
        fail("a length without length framing");
    }
    if (head.framing != BodyFraming::None && request.method == "HEAD") fail("a HEAD body");
    // PRI is the only method allowed a major version other than 1.
    if (request.versionMajor != 1 && request.method != "PRI") fail("a version other than 1.x");
    if (request.method.empty() || !tokenChars.containsAll(request.method)) fail("a bad method");
}

}  // namespace

// An accepted head must pass every shape check. A refused one must carry a failure message that
// begins with the 400 text.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view head(reinterpret_cast<char const*>(data), size);
    auto result = parseHead(head);
    if (result) {
        checkHead(result.value());
    } else if (!std::string_view(result.failure().message).starts_with("400 Bad Request")) {
        fail("a refusal without the 400 text");
    }
    return 0;
}
