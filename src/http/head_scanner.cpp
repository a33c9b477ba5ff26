/*
 * Finds where a head ends with a three-state machine whose state lasts between calls, so a CRLF
 * split across two reads is still seen. The InLine state skips straight to the next LF with
 * memchr.
 */
#include "http/head_scanner.h"

#include <cstring>

namespace quillet::http {

std::optional<std::size_t> HeadScanner::scan(std::span<char const> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        switch (position_) {
            case Position::InLine: {
                auto const* lineEnd = static_cast<char const*>(
                    std::memchr(bytes.data() + at, '\n', bytes.size() - at));
                if (lineEnd == nullptr) return std::nullopt;
                at = static_cast<std::size_t>(lineEnd - bytes.data()) + 1;
                position_ = Position::LineStart;
                break;
            }
            case Position::LineStart:
                // "GET / HTTP/1.1\r\n\r\n" gives 18: the second line starts with the CR at index
                // 16 and has its LF at 17.
                if (bytes[at] == '\n') return at + 1;
                position_ = bytes[at] == '\r' ? Position::LineStartCr : Position::InLine;
                ++at;
                break;
            case Position::LineStartCr:
                if (bytes[at] == '\n') return at + 1;
                position_ = Position::InLine;
                // The byte after a lone CR may itself end the line.
                break;
        }
    }
    return std::nullopt;
}

}  // namespace quillet::http
