// The table from path pattern to handler.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/handler.h"

namespace quillet::http {

// Filled once at start-up and only read afterwards, so it takes no lock.
class Router {
public:
    // Adds an entry. A pattern that ends in "/" matches every path that
    // begins with it; any other pattern matches only itself.
    void handle(std::string pattern, Handler handler);

    // The handler for a path: an exact entry first, else the longest prefix
    // entry; null when nothing matches (an empty path matches nothing).
    Handler const* find(std::string_view path) const;

private:
    std::vector<std::pair<std::string, Handler>> entries_;
};

// The router that every connection serves from.
Router& defaultRouter();

}  // namespace quillet::http
