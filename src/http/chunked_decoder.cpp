/*
 * Decodes a chunked body as a state machine that resumes from `state_` and `bytesLeft_` on each
 * decode() call. Each pass of the loop looks at the untaken bytes and either moves to the next
 * state, hands out one span of chunk data, or stops because it needs more bytes. A zero-size chunk
 * leads to LastChunkEnd, then either a bare CR LF or a trailer section that readFieldSection
 * parses into `trailers_`.
 */
#include "http/chunked_decoder.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "http/byte_class.h"
#include "http/field_section.h"

namespace quillet::http {

namespace {

constexpr std::string_view unexpectedEof = "unexpected EOF";
constexpr std::string_view eofInTrailer = "http: unexpected EOF reading trailer";
constexpr std::string_view malformedChunks = "malformed chunked encoding";
constexpr std::string_view invalidLengthByte = "invalid byte in chunk length";
constexpr std::string_view lengthTooLarge = "http chunk length too large";
constexpr std::string_view lineTooLong = "header line too long";
constexpr std::string_view longTrailer = "http: suspiciously long trailer after chunked body";
constexpr std::string_view malformedTrailerLine = "malformed MIME header line: ";

constexpr ByteClass sizeLineBlanks(" \t\r");

// At most 16 hex digits fit into 64 bits.
constexpr std::size_t maxSizeDigits = 16;

Failure fail(std::string_view message) {
    return Failure{std::string(message)};
}

// The chunk size from a size line (without its LF): the text before any
// extension, less trailing white space, as hex digits. An empty size is 0.
Result<std::uint64_t> parseChunkSize(std::string_view line) {
    // With no ';' find gives npos, so the whole line is kept.
    line = line.substr(0, line.find(';'));
    while (!line.empty() && sizeLineBlanks.contains(line.back())) line.remove_suffix(1);
    std::uint64_t size = 0;
    // For "1a ;x" the loop sees "1a": 1*16 + 10 = 26.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!hexDigits.contains(line[i])) return fail(invalidLengthByte);
        // The hex test comes first, so a bad byte in position 17 reports the bad byte; a 17th
        // valid digit (i == 16) fails here before it could overflow the 64-bit size.
        if (i == maxSizeDigits) return fail(lengthTooLarge);
        size = size * 16 + static_cast<std::uint64_t>(hexDigitValue(line[i]));
    }
    return size;
}

}  // namespace

bool ChunkedDecoder::finished() const {
    return state_ == ChunkState::Finished;
}

HeaderFields& ChunkedDecoder::trailers() {
    return trailers_;
}

Result<ChunkedDecoder::Step> ChunkedDecoder::decode(std::span<char const> input, bool ended) {
    std::size_t used = 0;
    // When the bytes at hand end before what the state waits for: more bytes,
    // or the failure for a connection that ended there.
    auto needMore = [&](std::string_view eofFailure) -> Result<Step> {
        if (ended) return fail(eofFailure);
        return Step{used, {}};
    };
    for (;;) {
        std::string_view rest(input.data() + used, input.size() - used);
        switch (state_) {
            case ChunkState::SizeLine: {
                auto lineEnd = rest.find('\n');
                // The line, less its LF, must leave room for the LF in the buffer.
                if (std::min(lineEnd, rest.size()) >= bufferSize) return fail(lineTooLong);
                if (lineEnd == std::string_view::npos) return needMore(unexpectedEof);
                auto size = parseChunkSize(rest.substr(0, lineEnd));
                if (!size) return size.failure();
                used += lineEnd + 1;
                bytesLeft_ = size.value();
                // A size of 0 is the last chunk, which has no data and no data CR LF.
                state_ = bytesLeft_ == 0 ? ChunkState::LastChunkEnd : ChunkState::Data;
                break;
            }
            case ChunkState::Data: {
                // A connection that ends inside chunk data reports the trailer EOF text.
                if (rest.empty()) return needMore(eofInTrailer);
                // Takes at most what remains of the chunk, so a buffer holding the next size line
                // is split at the chunk's end.
                auto taken =
                    static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), bytesLeft_));
                bytesLeft_ -= taken;
                if (bytesLeft_ == 0) state_ = ChunkState::DataCrlf;
                // Returns after each data span, so the caller can hand the data on before its
                // buffer is reused.
                return Step{used + taken, input.subspan(used, taken)};
            }
            case ChunkState::DataCrlf:
                if (rest.empty()) return needMore(eofInTrailer);
                if (rest[0] != '\r') return fail(malformedChunks);
                // A lone CR may still be followed by its LF, so this waits rather than fails.
                if (rest.size() == 1) return needMore(unexpectedEof);
                if (rest[1] != '\n') return fail(malformedChunks);
                used += 2;
                state_ = ChunkState::SizeLine;
                break;
            case ChunkState::LastChunkEnd:
                // Two bytes are needed to tell a bare CR LF from the first line of a trailer.
                if (rest.size() < 2) return needMore(eofInTrailer);
                if (rest.starts_with("\r\n")) {
                    state_ = ChunkState::Finished;
                    return Step{used + 2, {}};
                }
                // Nothing is consumed here: the trailer state reads the section from its first
                // byte.
                state_ = ChunkState::Trailer;
                break;
            case ChunkState::Trailer: {
                // The whole section, up to its CR LF CR LF, must fit into the buffer.
                auto end = rest.find("\r\n\r\n");
                bool const complete = end != std::string_view::npos;
                // A complete section longer than 4096 bytes, or 4096 bytes with no CR LF CR LF
                // yet, is refused.
                if (complete ? end + 4 > bufferSize : rest.size() >= bufferSize)
                    return fail(longTrailer);
                if (!complete) return needMore(longTrailer);
                auto const sectionSize = end + 4;
                // readFieldSection gives the first line it could not take, which is appended to
                // the failure text.
                if (auto badLine = readFieldSection(rest.substr(0, sectionSize), trailers_)) {
                    return Failure{std::string(malformedTrailerLine) + *badLine};
                }
                state_ = ChunkState::Finished;
                return Step{used + sectionSize, {}};
            }
            // Once finished, every further call takes nothing and hands out no data.
            case ChunkState::Finished:
                return Step{used, {}};
        }
    }
}

}  // namespace quillet::http
