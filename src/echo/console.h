// Standard output, shared by the start-up line and every report, and the
// decision whether reports are coloured.
#pragma once

#include <span>
#include <string_view>

namespace quillet::echo {

// Whether colour blocks carry SGR sequences: on when standard output is a
// terminal and TERM is not exactly "dumb".
bool shouldUseColor(bool outputIsTerminal, char const* term);

// Makes the colour decision for the process from its standard output and
// environment; called once at start-up, before any report.
void decideColor();

// The decision made by decideColor (off until it runs).
bool colorEnabled();

// Writes the pieces to standard output as one whole, under the output lock,
// so that no other write falls between them. Failures are ignored.
void writeOutput(std::span<std::string_view const> pieces);

}  // namespace quillet::echo
