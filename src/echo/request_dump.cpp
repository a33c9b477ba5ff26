/*
 * Rebuilds a received request as HTTP/1.x text. dumpRequest drains the body into memory, gives the
 * request a memory stream over that same drained body, and builds a RequestDump from the head text
 * that writeHead composes. appendPieces later emits views into the head string, the body's blocks
 * and static framing, so body bytes are not copied. A chunked request's body is re-framed into
 * 32768-byte chunks whatever the client sent, and the constructor prepares the size line of a
 * shorter last chunk.
 */
#include "echo/request_dump.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace quillet::echo {

namespace {

// A chunked body is written again in chunks of this size, whatever chunks the
// client sent; only the last one may be shorter.
constexpr std::size_t chunkSize = 32768;
// The size line of every full chunk: chunkSize 32768 is 8000 in hex.
constexpr std::string_view fullChunkSizeLine = "8000\r\n";
constexpr std::string_view crlf = "\r\n";
constexpr std::string_view lastChunk = "0\r\n\r\n";

// Twenty chars hold the longest uint64 in base 10 (20 digits) or base 16 (16 digits), so to_chars
// always has room for the bases used here.
void appendNumber(std::string& text, std::uint64_t number, int base = 10) {
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, number, base).ptr;
    text.append(digits, end);
}

// A target in absolute form with the http or https scheme names its host
// itself, so the dump adds no Host line to it. Only the lower-case scheme counts.
bool namesItsHost(std::string_view target) {
    return target.starts_with("http://") || target.starts_with("https://");
}

void appendRequestTarget(std::string& head, http::ReceivedRequest const& request) {
    // A raw target is written exactly as received; only when it is empty is one rebuilt from the
    // parsed URL, with "/" for an empty path.
    if (!request.target.empty()) {
        head += request.target;
        return;
    }
    auto const& url = request.url;
    head += url.escapedPath.empty() ? std::string_view("/") : std::string_view(url.escapedPath);
    if (url.hasQuery) {
        head += '?';
        head += url.query;
    }
}

// A value loses the spaces, tabs, CRs and LFs at both ends; a CR or LF inside
// it becomes a space, so no header line can break into two.
void appendCleanValue(std::string& head, std::string_view value) {
    // Example: " a\r\nb\t" loses its ends to "a\r\nb", then each CR and LF becomes a space, giving
    // "a  b". An all-blank value appends nothing, so its line is "Name: " and CRLF.
    constexpr std::string_view blank = " \t\r\n";
    auto first = value.find_first_not_of(blank);
    if (first == std::string_view::npos) return;
    value = value.substr(first, value.find_last_not_of(blank) - first + 1);
    for (char c : value) head += (c == '\r' || c == '\n') ? ' ' : c;
}

bool isWrittenFromRequest(std::string_view name) {
    // The field loop skips these: Host and Transfer-Encoding are written from the request's own
    // members, and Trailer is not written at all.
    return name == "Host" || name == "Transfer-Encoding" || name == "Trailer";
}

std::string writeHead(http::ReceivedRequest const& request) {
    std::string head;
    // Only a reservation: 128 for the request line and fixed lines, plus each value's name, value,
    // ": " and CRLF (4 bytes). The string still grows past it if needed.
    std::size_t estimate = 128 + request.target.size() + request.host.size();
    for (auto const& [name, values] : request.fields) {
        for (auto const& value : values) estimate += name.size() + value.size() + 4;
    }
    head.reserve(estimate);

    head += request.method.empty() ? std::string_view("GET") : std::string_view(request.method);
    head += ' ';
    appendRequestTarget(head, request);
    head += " HTTP/";
    appendNumber(head, static_cast<std::uint64_t>(request.versionMajor));
    head += '.';
    appendNumber(head, static_cast<std::uint64_t>(request.versionMinor));
    head += crlf;

    // Host comes from request.host, else the URL's host, and is left out when both are empty or
    // the target is an absolute http(s) form.
    if (!namesItsHost(request.target)) {
        auto const& host = request.host.empty() ? request.url.host : request.host;
        if (!host.empty()) {
            head += "Host: ";
            head += host;
            head += crlf;
        }
    }
    if (!request.transferCodings.empty()) {
        head += "Transfer-Encoding: ";
        for (std::size_t i = 0; i < request.transferCodings.size(); ++i) {
            if (i > 0) head += ',';
            head += request.transferCodings[i];
        }
        head += crlf;
    }
    if (request.close) head += "Connection: close\r\n";

    // The map keeps its names in byte order, which is the order they are written in.
    for (auto const& [name, values] : request.fields) {
        if (isWrittenFromRequest(name)) continue;
        for (auto const& value : values) {
            head += name;
            head += ": ";
            appendCleanValue(head, value);
            head += crlf;
        }
    }
    head += crlf;
    return head;
}

}  // namespace

// Example: a 40000-byte body leaves 40000 % 32768 = 7232 bytes, so the line is "1c40\r\n". A size
// that is a multiple of 32768, zero included, leaves the line empty; every chunk is then full and
// it is never used.
RequestDump::RequestDump(std::string head, std::shared_ptr<DrainedBody const> body, bool chunked)
    : head_(std::move(head)), body_(std::move(body)), chunked_(chunked) {
    if (chunked_ && body_ && body_->size() % chunkSize != 0) {
        appendNumber(lastChunkSizeLine_, body_->size() % chunkSize, 16);
        lastChunkSizeLine_ += crlf;
    }
}

void RequestDump::appendPieces(std::vector<std::string_view>& pieces) const {
    pieces.emplace_back(head_);
    auto const blocks = body_ ? body_->blocks() : std::span<std::string_view const>();
    if (!chunked_) {
        pieces.insert(pieces.end(), blocks.begin(), blocks.end());
        return;
    }
    // One chunk's data may span several body blocks: the inner loop takes at most `needed` bytes
    // from the current block and moves on when that block is used up, so the blocks together must
    // hold size() bytes.
    std::size_t block = 0;
    std::size_t offset = 0;
    std::uint64_t left = body_ ? body_->size() : 0;
    while (left > 0) {
        auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkSize));
        pieces.emplace_back(length == chunkSize ? fullChunkSizeLine
                                                : std::string_view(lastChunkSizeLine_));
        for (std::size_t needed = length; needed > 0;) {
            auto piece = blocks[block].substr(offset, needed);
            pieces.push_back(piece);
            needed -= piece.size();
            offset += piece.size();
            if (offset == blocks[block].size()) {
                ++block;
                offset = 0;
            }
        }
        pieces.push_back(crlf);
        left -= length;
    }
    // The zero-size chunk with its empty trailer section ends every chunked dump, even one with no
    // body.
    pieces.push_back(lastChunk);
}

asio::awaitable<Result<RequestDump>> dumpRequest(http::ReceivedRequest& request) {
    std::shared_ptr<DrainedBody const> body;
    if (request.body) {
        // On a failed drain this returns before request.body is replaced, so the request keeps the
        // failing stream.
        auto drained = co_await drainBody(*request.body);
        if (!drained) co_return drained.failure();
        body = std::move(drained).value();
        request.body = std::make_unique<MemoryBodyStream>(body);
    }
    // Only a first coding of "chunked" re-frames the body; any other list of codings dumps the
    // drained bytes as they are.
    bool chunked = !request.transferCodings.empty() && request.transferCodings.front() == "chunked";
    co_return RequestDump(writeHead(request), std::move(body), chunked);
}

}  // namespace quillet::echo
