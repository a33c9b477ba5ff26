/*
 * Parses a header or trailer section line by line into `fields`, joining lines that begin with a
 * blank onto the line before them. Each line is held as pending until the next line shows whether
 * a continuation follows; only then is it split at its colon and added under its canonical name.
 */
#include "http/field_section.h"

#include "http/byte_class.h"
#include "http/field_names.h"

namespace quillet::http {

namespace {

// Adds one logical line (continuations joined); false when it has no colon.
bool addFieldLine(std::string_view line, HeaderFields& fields) {
    line = trimBlanks(line);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    auto name = line.substr(0, colon);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // A line that starts with a colon is taken and dropped, not refused.
    if (name.empty()) return true;
    auto value = trimBlanks(line.substr(colon + 1));
    fields[canonicalFieldName(name)].emplace_back(value);
    return true;
}

}  // namespace

std::optional<std::string> readFieldSection(std::string_view section, HeaderFields& fields) {
    std::string_view pending;  // the last line, not yet added: a continuation may follow
    bool hasPending = false;
    std::string folded;  // `pending` with its continuations, once it has any
    bool isFolded = false;

    auto addPending = [&]() -> std::optional<std::string> {
        std::string_view line = isFolded ? std::string_view(folded) : pending;
        if (hasPending && !addFieldLine(line, fields)) return std::string(line);
        return std::nullopt;
    };

    while (!section.empty()) {
        auto end = section.find('\n');
        auto line = section.substr(0, end);
        // A last line without LF is taken whole.
        section.remove_prefix(end == std::string_view::npos ? section.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The empty line ends the section; anything after it is ignored.
        if (line.empty()) break;

        if (blanks.contains(line.front())) {
            // A continuation with no line before it is refused and returned as the bad line.
            if (!hasPending) return std::string(line);
            // "X: a" followed by "  b" becomes "X: a b".
            if (!isFolded) folded.assign(trimBlanks(pending));
            isFolded = true;
            folded += ' ';
            folded += trimBlanks(line);
            continue;
        }
        if (auto bad = addPending()) return bad;
        pending = line;
        hasPending = true;
        isFolded = false;
    }
    return addPending();
}

}  // namespace quillet::http
