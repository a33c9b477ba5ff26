// One parsed request as the serving layer hands it to a handler.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/body_stream.h"

namespace quillet::http {

// Canonical field name to its values in arrival order. std::string compares
// as unsigned bytes, so iteration is in byte order of the names. Names are
// looked up as they are (a string_view or a literal), with no string made.
using HeaderFields = std::map<std::string, std::vector<std::string>, std::less<>>;

// The request target split up. For an origin-form target only the path and
// query are set; an absolute URL sets the scheme (in small letters) and host;
// a CONNECT authority sets only the host.
struct ParsedTarget {
    std::string scheme;
    std::string host;
    std::string path;         // decoded: every %XX is the byte it names
    std::string escapedPath;  // the path as it was sent
    std::string query;        // without its "?"
    bool hasQuery = false;    // the target held a "?", even with nothing after it
};

struct ReceivedRequest {
    std::string method;
    std::string target;  // exactly as received
    ParsedTarget url;
    int versionMajor = 1;
    int versionMinor = 1;
    std::string host;
    HeaderFields fields;
    std::vector<std::string> transferCodings;  // empty, or the one text "chunked"
    bool close = false;
    // The decoded body. Null stands for the empty body, which nobody needs to read.
    std::unique_ptr<BodyStream> body;
    HeaderFields trailers;
    std::string remoteAddress;  // host:port, an IPv6 host in square brackets
};

}  // namespace quillet::http
