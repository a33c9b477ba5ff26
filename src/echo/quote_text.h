// The double-quoted, escaped form of a text, as the reply line and the
// command-line errors show it.
#pragma once

#include <string>
#include <string_view>

namespace quillet::echo {

// Gives the text between double quotes, with printable characters (as
// Unicode 10.0.0 assigns them) written as themselves, C escapes for quotes,
// backslashes and the usual controls, \xhh for other controls and for bytes
// that are not valid UTF-8, and \uhhhh or \Uhhhhhhhh for every other
// character. Never fails.
std::string quoteText(std::string_view text);

}  // namespace quillet::echo
