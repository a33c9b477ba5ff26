/*
 * Keeps path patterns with their handlers in the order they were added. find scans them all,
 * returns at once on an exact match, and otherwise keeps the longest pattern ending in "/" that
 * the path begins with.
 */
#include "http/router.h"

namespace quillet::http {

void Router::handle(std::string pattern, Handler handler) {
    entries_.emplace_back(std::move(pattern), std::move(handler));
}

Handler const* Router::find(std::string_view path) const {
    Handler const* best = nullptr;
    std::size_t bestLength = 0;
    for (auto const& [pattern, handler] : entries_) {
        // Among duplicate patterns the first one added wins; among prefix patterns of equal length
        // the first also wins, since only a strictly longer one replaces it.
        if (pattern == path) return &handler;
        bool isPrefixPattern = !pattern.empty() && pattern.back() == '/';
        if (isPrefixPattern && path.starts_with(pattern) && pattern.size() > bestLength) {
            best = &handler;
            bestLength = pattern.size();
        }
    }
    return best;
}

Router& defaultRouter() {
    static Router router;
    return router;
}

}  // namespace quillet::http
