/*
 * Puts field names into canonical case and tests comma-separated field values for a token,
 * comparing ASCII letters without regard to case.
 */
#include "http/field_names.h"

namespace quillet::http {

namespace {

char toLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char toUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string canonicalFieldName(std::string_view name) {
    std::string result(name);
    // A name holding any non-token byte, such as a space, keeps its case exactly.
    if (!tokenChars.containsAll(name)) return result;
    bool upper = true;
    for (char& c : result) {
        c = upper ? toUpper(c) : toLower(c);
        // The next letter is capitalised only after '-': "content-TYPE" becomes "Content-Type".
        upper = c == '-';
    }
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLower(a[i]) != toLower(b[i])) return false;
    }
    return true;
}

bool hasFieldToken(HeaderFields const& fields, std::string_view name, std::string_view token) {
    auto found = fields.find(name);
    if (found == fields.end()) return false;
    // Each stored value of the field is a separate list, and a match in any element of any of them
    // counts.
    for (std::string_view value : found->second) {
        if (anyListElement(value, [&](std::string_view element) {
                return equalsIgnoringCase(element, token);
            })) {
            return true;
        }
    }
    return false;
}

}  // namespace quillet::http
