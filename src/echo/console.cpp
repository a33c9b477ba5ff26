#include "echo/console.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
    // Reused by every write from this thread, so a report costs no allocation.
    thread_local std::vector<iovec> vectors;
    vectors.clear();
    for (auto piece : pieces) {
        if (piece.empty()) continue;
        vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    {
        std::lock_guard lock(outputLock);
        writeAllPieces(vectors);
    }
    // The body of a large request can take thousands of pieces; give that back.
    if (vectors.capacity() > 1024) vectors = {};
}

}  // namespace quillet::echo
