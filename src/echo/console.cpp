#include "echo/console.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace quillet::echo {

namespace {

bool colorOn = false;
std::mutex outputLock;

// writev takes at most IOV_MAX pieces and may write less than asked; this
// goes on until every byte is out or the descriptor fails.
void writeAllPieces(std::vector<iovec>& pieces) {
    std::size_t first = 0;
    while (first < pieces.size()) {
        int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        ssize_t written = ::writev(STDOUT_FILENO, &pieces[first], count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        auto left = static_cast<std::size_t>(written);
        while (first < pieces.size() && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (left > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
}

}  // namespace

bool shouldUseColor(bool outputIsTerminal, char const* term) {
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
    return outputIsTerminal;
}

void decideColor() { colorOn = shouldUseColor(::isatty(STDOUT_FILENO) == 1, std::getenv("TERM")); }

bool colorEnabled() { return colorOn; }

void writeOutput(std::span<std::string_view const> pieces) {
    // Short pieces (the lines of a report around a small request) are copied
    // into one run: the kernel takes a few vectors far faster than many.
    // Both buffers are reused by every write from this thread.
    constexpr std::size_t copiedPieceLimit = 256;
    thread_local std::string copies;
    thread_local std::vector<iovec> vectors;
    copies.clear();
    vectors.clear();
    std::size_t copiedSize = 0;
    for (auto piece : pieces) {
        if (piece.size() < copiedPieceLimit) copiedSize += piece.size();
    }
    // Appending within the reserved size never moves the copies made so far.
    copies.reserve(copiedSize);
    for (auto piece : pieces) {
        if (piece.empty()) continue;
        char* start = const_cast<char*>(piece.data());
        if (piece.size() < copiedPieceLimit) {
            start = copies.data() + copies.size();
            copies.append(piece);
            if (!vectors.empty() &&
                static_cast<char*>(vectors.back().iov_base) + vectors.back().iov_len == start) {
                vectors.back().iov_len += piece.size();
                continue;
            }
        }
        vectors.push_back({start, piece.size()});
    }
    {
        std::lock_guard lock(outputLock);
        writeAllPieces(vectors);
    }
    // The body of a large request can take thousands of pieces; give that back.
    if (vectors.capacity() > 1024) vectors = {};
    if (copies.capacity() > 65536) copies = {};
}

}  // namespace quillet::echo
