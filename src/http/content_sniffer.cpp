/*
 * Picks a Content-Type from the first 512 bytes of a body: a byte order mark first, then a scan
 * for control bytes that mark binary data.
 */
#include "http/content_sniffer.h"

#include <algorithm>

namespace quillet::http {

namespace {

constexpr std::size_t sniffLength = 512;

// Tab, LF, FF, CR and ESC (0x09, 0x0A, 0x0C, 0x0D, 0x1B) are the controls left out, so text with
// them stays text.
bool isBinaryDataByte(unsigned char byte) {
    return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) ||
           (byte >= 0x1C && byte <= 0x1F);
}

}  // namespace

std::string_view sniffContentType(std::span<char const> body) {
    // An empty body has no mark and no binary byte, so it is named UTF-8 text.
    std::string_view head(body.data(), std::min(body.size(), sniffLength));
    if (head.starts_with("\xFE\xFF")) return "text/plain; charset=utf-16be";
    if (head.starts_with("\xFF\xFE")) return "text/plain; charset=utf-16le";
    if (head.starts_with("\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
    bool binary = std::any_of(head.begin(), head.end(), [](char byte) {
        return isBinaryDataByte(static_cast<unsigned char>(byte));
    });
    return binary ? "application/octet-stream" : "text/plain; charset=utf-8";
}

}  // namespace quillet::http
