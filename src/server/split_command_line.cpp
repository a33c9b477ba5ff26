/*
 * Builds each argument in one pass, counting a run of backslashes until the next character shows
 * whether they escape a double quote. The quote state and the backslash count start over for each
 * argument.
 */
#include "server/split_command_line.h"

namespace quillet::server {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    for (;;) {
        while (at < commandLine.size() && isBlank(commandLine[at])) ++at;
        // Trailing blanks end the split without adding an empty argument.
        if (at == commandLine.size()) return arguments;

        std::string argument;
        bool quoted = false;
        std::size_t backslashes = 0;
        for (; at < commandLine.size(); ++at) {
            char c = commandLine[at];
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // With three backslashes before a quote, one backslash is kept, and the odd count
                // makes the quote literal.
                argument.append(backslashes / 2, '\\');
                bool escaped = backslashes % 2 == 1;
                backslashes = 0;
                if (escaped) {
                    argument += '"';
                } else if (quoted && at + 1 < commandLine.size() && commandLine[at + 1] == '"') {
                    argument += '"';
                    ++at;
                    quoted = false;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            argument.append(backslashes, '\\');
            backslashes = 0;
            if (isBlank(c) && !quoted) break;
            argument += c;
        }
        // Backslashes left at the end of the text stay literal.
        argument.append(backslashes, '\\');
        arguments.push_back(std::move(argument));
    }
}

}  // namespace quillet::server
