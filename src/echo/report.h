// The console report of one request, gathered as pieces for one write.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillet::echo {

struct ReportFacts {
    // The message of the body failure that left the request without a dump.
    std::optional<std::string_view> failure;
    // The dump's bytes in pieces; none when the dump failed.
    std::span<std::string_view const> dump;
    std::string_view from;  // the client's host:port
    std::string_view date;  // the local time as RFC 3339 text
};

// Appends the report: the failure line if any, the banner, the FROM, DATE
// and rule lines, the dump's head as the green block, an empty line and the
// dump's body up to its first CR LF CR LF as the yellow block. The dump is
// split at every CR LF CR LF; without one (a failed dump) there is no yellow
// block. With `color`, each block is framed by its SGR sequence and a reset
// after its closing line feed. The pieces refer to `facts` and to static text.
void appendReport(std::vector<std::string_view>& out, ReportFacts const& facts, bool color);

}  // namespace quillet::echo
