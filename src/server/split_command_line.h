// Splitting a Windows command line, one text, into its argument list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::server {

// Cuts the text at blanks and tabs outside double quotes, with the quoting
// rules of Windows programs: 2n backslashes before a double quote give n
// backslashes and the quote opens or closes a quoted stretch, 2n+1 give n
// and a literal quote, and two quotes in a row inside a quoted stretch give
// one literal quote and close it. Other backslashes are literal. The first
// element is the program name. A text of nothing but blanks and tabs gives
// an empty list; the caller puts the program's path in place of an empty
// command line.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

}  // namespace quillet::server
