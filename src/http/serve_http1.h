// The HTTP/1.x exchange over any stream: plain TCP now, TLS later.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "http/answers.h"
#include "http/asio.h"
#include "http/body_streams.h"
#include "http/connection_reader.h"
#include "http/field_names.h"
#include "http/handler_failure.h"
#include "http/head_parser.h"
#include "http/pooled_buffer.h"
#include "http/reply.h"
#include "http/router.h"

namespace quillet::http {

// The exact reply to a head that cannot be served, after which the
// connection closes: "400 Bad Request" with or without a reason, or 431.
std::string refusalReply(std::string_view publicText);

inline constexpr std::string_view tooLargeText = "431 Request Header Fields Too Large";
inline constexpr std::string_view badRequestText = "400 Bad Request";

// How long a connection that is being closed on a client still sending waits
// after shutting its write side, so that the client reads the reply before
// the close resets the connection.
inline constexpr std::chrono::milliseconds lingerBeforeClose{500};

// A request body of this size is read and dropped after the reply when the
// handler left it unread; a longer one closes the connection instead.
inline constexpr std::uint64_t unreadBodyLimit = 256 * 1024;

// A body after OPTIONS * is read and dropped up to this size.
inline constexpr std::uint64_t optionsBodyLimit = 4096;

// What happens to the connection after a request.
enum class AfterRequest { Next, Close, CloseGently };

// Lends the exchange's body to the handler, so that whatever the handler
// does with the request, the exchange can still drop what it left unread.
class LentBody final : public BodyStream {
  public:
    explicit LentBody(BodyStream& body) : body_(body) {}
    asio::awaitable<Result<std::size_t>> read(std::span<char> into) override {
        co_return co_await body_.read(into);
    }
    std::optional<std::uint64_t> announcedSize() const override { return body_.announcedSize(); }

  private:
    BodyStream& body_;
};

template <class Stream>
asio::awaitable<void> refuse(ConnectionWriter<Stream>& writer, std::string_view publicText) {
    std::string reply = refusalReply(publicText);
    asio::const_buffer piece = asio::buffer(reply);
    co_await writer.write({&piece, 1}, false);
}

template <class Stream>
asio::awaitable<void> closeGently(Stream& stream) {
    asio::error_code ignored;
    stream.lowest_layer().shutdown(asio::socket_base::shutdown_send, ignored);
    asio::steady_timer pause(stream.get_executor(), lingerBeforeClose);
    co_await pause.async_wait(asTuple);
}

// The body as it is delimited on the wire. A chunked HEAD request has no
// body for its handler, but its chunks are still on the wire and must be
// read as a body, not as the next request.
template <class Stream>
std::unique_ptr<BodyStream> makeBody(ConnectionReader<Stream>& reader, ParsedHead const& head,
                                     HeaderFields& trailers) {
    bool chunked = !head.request.transferCodings.empty();
    switch (chunked ? BodyFraming::Chunked : head.framing) {
        case BodyFraming::Length:
            return std::make_unique<LengthBody<Stream>>(reader, head.length);
        case BodyFraming::Chunked:
            return std::make_unique<ChunkedBody<Stream>>(reader, trailers);
        case BodyFraming::None:
            break;
    }
    return nullptr;
}

// Reads what the handler left of a body off the wire, so that the next
// request starts where it should; a body too long for that, or one whose
// client still waits to be told to continue (and may never send it), ends
// the connection instead.
inline asio::awaitable<AfterRequest> settleUnreadBody(BodyStream& body, bool awaitsContinue,
                                                      std::span<char> scratch) {
    if (awaitsContinue) co_return AfterRequest::Close;
    bool drained = co_await discardBody(body, unreadBodyLimit, scratch);
    co_return drained ? AfterRequest::Next : AfterRequest::CloseGently;
}

// Serves one parsed request: a built-in answer or the handler, what is left
// of the body, and the reply. The reply buffer, and the scratch buffer that
// takes the body bytes nobody reads, come from the pool for this request only.
template <class Stream>
asio::awaitable<AfterRequest> serveRequest(ConnectionReader<Stream>& reader, ParsedHead& head,
                                           std::string const& remoteAddress, Router const& router) {
    ConnectionWriter<Stream>& writer = reader.writer();
    PooledBuffer replyBuffer;
    PooledBuffer scratch;
    std::string headText;
    ReceivedRequest& request = head.request;
    request.remoteAddress = remoteAddress;
    bool isHead = request.method == "HEAD";

    ContinueState continueState;
    std::unique_ptr<BodyStream> body = makeBody(reader, head, request.trailers);
    bool expectsContinue = wantsContinue(request, body != nullptr);
    if (expectsContinue) {
        body = std::make_unique<ContinueBody<Stream>>(writer, std::move(body), continueState);
    }
    // A HEAD request has an empty body whatever follows its head; what does
    // follow is still read off the wire below, so it cannot pass for the
    // next request.
    if (body && !isHead) request.body = std::make_unique<LentBody>(*body);

    ReplyRequest replyRequest{request.versionMajor, request.versionMinor, isHead,
                              hasConnectionToken(request.fields, "close"),
                              hasConnectionToken(request.fields, "keep-alive")};
    Http1Reply<Stream> reply(writer, replyRequest, replyBuffer.bytes().first<replyBufferSize>(),
                             headText, continueState);

    AfterRequest after = AfterRequest::Next;
    Answer answer = chooseAnswer(request, router);
    if (answer.kind == Answer::Kind::CallHandler) {
        try {
            co_await (*answer.handler)(reply, request);
        } catch (...) {
            logHandlerFailure(remoteAddress, request);
            co_return AfterRequest::Close;
        }
    } else {
        BuiltinReply builtin = builtinReply(answer, request);
        reply.status = builtin.status;
        reply.fields = std::move(builtin.fields);
        if (answer.kind == Answer::Kind::OptionsStar && body) {
            bool drained = co_await discardBody(*body, optionsBodyLimit, scratch.bytes());
            if (!drained) after = AfterRequest::CloseGently;
        }
        co_await reply.write(builtin.body);
    }
    if (body && after == AfterRequest::Next) {
        after = co_await settleUnreadBody(*body, expectsContinue && !continueState.sent,
                                          scratch.bytes());
    }
    // The reply says that the connection closes, unless its head went out already.
    if (after != AfterRequest::Next) reply.closeAfter = true;
    co_await reply.finish(!reader.buffered().empty());
    if (!reply.closesConnection()) co_return AfterRequest::Next;
    co_return after == AfterRequest::CloseGently ? AfterRequest::CloseGently : AfterRequest::Close;
}

// Parses a head that was read and serves it, or refuses it. The parsed
// request lives in this coroutine only, so that an idle connection does not
// keep the last one. `isPost` tells whether the head was a POST.
template <class Stream>
asio::awaitable<AfterRequest> serveHead(ConnectionReader<Stream>& reader, HeadRead const& read,
                                        std::string& longHead, std::string const& remoteAddress,
                                        Router const& router, bool& isPost) {
    ConnectionWriter<Stream>& writer = reader.writer();
    if (read.outcome == HeadRead::Outcome::TooLarge) {
        co_await refuse(writer, tooLargeText);
        co_return AfterRequest::CloseGently;
    }
    auto parsed = read.outcome == HeadRead::Outcome::Truncated
                      ? Result<ParsedHead>(Failure{std::string(badRequestText)})
                      : parseHead(read.text);
    // The request holds its own copy; an idle connection keeps no head.
    if (!longHead.empty()) std::string().swap(longHead);
    if (!parsed) {
        co_await refuse(writer, parsed.failure().message);
        co_return AfterRequest::Close;
    }
    isPost = parsed.value().request.method == "POST";
    co_return co_await serveRequest(reader, parsed.value(), remoteAddress, router);
}

// How a run of serveHttp1 ends.
enum class Http1End {
    Closed,  // the connection is done with
    Idle,    // it waits for its next request with nothing buffered and nothing to send
};

// Serves requests one after another, in request order for refusals,
// built-in answers and the handler's replies, until the connection closes.
// When the thread's buffers run short, a connection that waits for its next
// request gives Idle instead: the caller waits for the client without this
// coroutine and calls again, with the same `afterPost` (the last request was
// a POST). Else it waits here and keeps its buffer, which saves asking the
// kernel for readiness before each read.
template <class Stream>
asio::awaitable<Http1End> serveHttp1(Stream& stream, std::string const& remoteAddress,
                                     Router const& router, bool& afterPost) {
    ConnectionWriter<Stream> writer(stream);
    ConnectionReader<Stream> reader(stream, writer);
    std::string longHead;
    for (;;) {
        HeadRead read = co_await readHead(reader, longHead, afterPost);
        if (read.outcome == HeadRead::Outcome::Closed) co_return Http1End::Closed;
        AfterRequest after =
            co_await serveHead(reader, read, longHead, remoteAddress, router, afterPost);
        if (after == AfterRequest::Next && !writer.failed()) {
            // Each run reads before it pauses: the caller calls again once bytes are there.
            if (PooledBuffer::runningShort() && reader.buffered().empty() && !reader.finished()) {
                co_await writer.flush();
                co_return writer.failed() ? Http1End::Closed : Http1End::Idle;
            }
            continue;
        }
        // Earlier replies that wait go out; a failed handler's own never does.
        co_await writer.flush();
        if (after == AfterRequest::CloseGently) co_await closeGently(stream);
        co_return Http1End::Closed;
    }
}

}  // namespace quillet::http
