// What the serving layer does with a parsed request: call the handler, or
// answer by itself.
#pragma once

#include <string>

#include "http/received_request.h"
#include "http/router.h"

namespace quillet::http {

struct Answer {
    enum class Kind {
        CallHandler,        // call `handler`
        ExpectationFailed,  // 417: an expectation other than to continue
        OptionsStar,        // 200 with no body to OPTIONS *
        BadStar,            // 400 to any other method on "*"
        NotFound,           // 404: no handler for the path (a CONNECT authority)
        Redirect,           // 301 to `location`, the request URL with the cleaned path
    };
    Kind kind = Kind::CallHandler;
    Handler const* handler = nullptr;
    std::string location;
};

// Picks the answer: expectations first, then the "*" target, then routing,
// where every method but CONNECT is redirected to its cleaned path first.
Answer chooseAnswer(ReceivedRequest const& request, Router const& router);

// True when the client waits for the interim 100 Continue before it sends
// its body: it expects it, speaks 1.1 or later, and announced a body.
bool wantsContinue(ReceivedRequest const& request, bool hasBody);

// A reply the serving layer makes by itself: status, fields and body.
struct BuiltinReply {
    int status = 200;
    HeaderFields fields;
    std::string body;
};

// The reply for every kind but CallHandler.
BuiltinReply builtinReply(Answer const& answer, ReceivedRequest const& request);

}  // namespace quillet::http
