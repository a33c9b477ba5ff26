// Field names in canonical form, and the token-list test on field values.
#pragma once

#include <string>
#include <string_view>

#include "http/byte_class.h"
#include "http/received_request.h"

namespace quillet::http {

// `name` with its first letter and every letter after a "-" in capitals and
// the other letters small, when it is made of token characters only; any
// other name is returned unchanged.
std::string canonicalFieldName(std::string_view name);

// True when a value of the field `name` (canonical) holds `token` as an
// element of its comma-separated list, compared without regard to ASCII case.
bool hasFieldToken(HeaderFields const& fields, std::string_view name, std::string_view token);

// The token-list test on the Connection field ("close", "keep-alive").
inline bool hasConnectionToken(HeaderFields const& fields, std::string_view token) {
    return hasFieldToken(fields, "Connection", token);
}

// Calls `visit` with each element of the comma-separated list `value`, the
// blanks around it removed, until `visit` returns true; says whether it did.
template <class Visit>
bool anyListElement(std::string_view value, Visit visit) {
    for (;;) {
        auto comma = value.find(',');
        if (visit(trimBlanks(value.substr(0, comma)))) return true;
        if (comma == std::string_view::npos) return false;
        value.remove_prefix(comma + 1);
    }
}

// True when `a` and `b` are equal without regard to ASCII letter case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quillet::http
