/*
 * Decides whether a parsed request goes to its handler or gets a reply built here. chooseAnswer
 * checks in a fixed order: an Expect value that is not 100-continue, the "*" target, a path that
 * cleanPath changes, then the router. builtinReply turns each non-handler kind into a status,
 * fields and a body, with CallHandler leaving the default 200 and nothing else. wantsContinue
 * stands apart from both and only tests the request.
 */
#include "http/answers.h"

#include "http/field_names.h"
#include "http/path.h"

namespace quillet::http {

namespace {

bool atLeast11(ReceivedRequest const& request) {
    return request.versionMajor > 1 || (request.versionMajor == 1 && request.versionMinor >= 1);
}

// Gives an empty view both when the field is missing and when it has no values, so callers cannot
// tell those from an empty first value.
std::string_view firstValue(HeaderFields const& fields, std::string_view name) {
    auto found = fields.find(name);
    if (found == fields.end() || found->second.empty()) return {};
    return found->second.front();
}

Answer builtin(Answer::Kind kind) {
    Answer answer;
    answer.kind = kind;
    return answer;
}

}  // namespace

bool wantsContinue(ReceivedRequest const& request, bool hasBody) {
    return hasBody && atLeast11(request) && hasFieldToken(request.fields, "Expect", "100-continue");
}

Answer chooseAnswer(ReceivedRequest const& request, Router const& router) {
    // Only a non-empty first Expect value counts, so an Expect field whose first value is empty
    // passes on to the checks below.
    if (!hasFieldToken(request.fields, "Expect", "100-continue") &&
        !firstValue(request.fields, "Expect").empty()) {
        return builtin(Answer::Kind::ExpectationFailed);
    }
    if (request.target == "*") {
        return builtin(request.method == "OPTIONS" ? Answer::Kind::OptionsStar
                                                   : Answer::Kind::BadStar);
    }
    std::string_view path = request.url.path;
    // A CONNECT path is routed as it stands and never redirected.
    if (request.method != "CONNECT") {
        std::string cleaned = cleanPath(path);
        if (cleaned != path) {
            Answer redirect = builtin(Answer::Kind::Redirect);
            redirect.location = redirectLocation(request.url, cleaned);
            return redirect;
        }
    }
    Handler const* handler = router.find(path);
    if (handler == nullptr) return builtin(Answer::Kind::NotFound);
    Answer call;
    call.handler = handler;
    return call;
}

BuiltinReply builtinReply(Answer const& answer, ReceivedRequest const& request) {
    BuiltinReply reply;
    switch (answer.kind) {
        case Answer::Kind::CallHandler:
            break;
        case Answer::Kind::ExpectationFailed:
            reply.status = 417;
            reply.fields["Connection"] = {"close"};
            break;
        case Answer::Kind::OptionsStar:
            reply.fields["Content-Length"] = {"0"};
            break;
        case Answer::Kind::BadStar:
            reply.status = 400;
            // Connection: close is added only for HTTP/1.1 and later.
            if (atLeast11(request)) reply.fields["Connection"] = {"close"};
            break;
        case Answer::Kind::NotFound:
            reply.status = 404;
            reply.fields["Content-Type"] = {"text/plain; charset=utf-8"};
            reply.fields["X-Content-Type-Options"] = {"nosniff"};
            reply.body = "404 page not found\n";
            break;
        case Answer::Kind::Redirect:
            reply.status = 301;
            reply.fields["Location"] = {answer.location};
            if (request.method == "GET" || request.method == "HEAD") {
                reply.fields["Content-Type"] = {"text/html; charset=utf-8"};
            }
            // GET gets the HTML link body; HEAD gets only its Content-Type, and other methods get
            // neither.
            if (request.method == "GET") {
                reply.body =
                    "<a href=\"" + escapeHtml(answer.location) + "\">Moved Permanently</a>.\n\n";
            }
            break;
    }
    return reply;
}

}  // namespace quillet::http
