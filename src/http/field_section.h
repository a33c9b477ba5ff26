// Reads a section of field lines: the header fields of a request head, or
// the trailer fields after a chunked body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/received_request.h"

namespace quillet::http {

// Adds the fields of `section` to `fields`: the lines up to the first empty
// line (or the end of the text), each ending in LF with or without a CR
// before it. A line that begins with a space or tab continues the previous
// one; each line loses the spaces and tabs at both ends; the name loses the
// spaces right before its colon and is brought to canonical form; a line
// whose name is empty is dropped. Gives the offending line when a line has
// no colon or the first line is a continuation, nothing when all was read.
std::optional<std::string> readFieldSection(std::string_view section, HeaderFields& fields);

}  // namespace quillet::http
