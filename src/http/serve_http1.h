// The HTTP/1.x exchange over any stream: plain TCP now, TLS later.
#pragma once

#include <array>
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
asio::awaitable<void> closeGently(Stream& stream) {
    asio::error_code ignored;
    stream.lowest_layer().shutdown(asio::socket_base::shutdown_send, ignored);
    asio::steady_timer pause(stream.get_executor(), lingerBeforeClose);
    co_await pause.async_wait(asTuple);
}

template <class Stream>
std::unique_ptr<BodyStream> makeBody(ConnectionReader<Stream>& reader, ParsedHead const& head,
                                     HeaderFields& trailers) {
    switch (head.framing) {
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
// of the body, and the reply. `scratch` takes the body bytes nobody reads.
template <class Stream>
asio::awaitable<AfterRequest> serveRequest(ConnectionReader<Stream>& reader, ParsedHead& head,
                                           std::string const& remoteAddress, Router const& router,
                                           std::span<char, replyBufferSize> replyBuffer,
                                           std::string& headText, std::span<char> scratch) {
    Stream& stream = reader.stream();
    ReceivedRequest& request = head.request;
    request.remoteAddress = remoteAddress;
    bool isHead = request.method == "HEAD";

    ContinueState continueState;
    std::unique_ptr<BodyStream> body = makeBody(reader, head, request.trailers);
    bool expectsContinue = wantsContinue(request, body != nullptr);
    if (expectsContinue) {
        body = std::make_unique<ContinueBody<Stream>>(stream, std::move(body), continueState);
    }
    // A HEAD request has an empty body whatever follows its head; what does
    // follow is still read off the wire below, so it cannot pass for the
    // next request.
    if (body && !isHead) request.body = std::make_unique<LentBody>(*body);

    ReplyRequest replyRequest{request.versionMajor, request.versionMinor, isHead,
                              hasConnectionToken(request.fields, "close"),
                              hasConnectionToken(request.fields, "keep-alive")};
    Http1Reply<Stream> reply(stream, replyRequest, replyBuffer, headText, continueState);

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
            bool drained = co_await discardBody(*body, optionsBodyLimit, scratch);
            if (!drained) after = AfterRequest::CloseGently;
        }
        co_await reply.write(builtin.body);
    }
    if (body && after == AfterRequest::Next) {
        after = co_await settleUnreadBody(*body, expectsContinue && !continueState.sent, scratch);
    }
    // The reply says that the connection closes, unless its head went out already.
    if (after != AfterRequest::Next) reply.closeAfter = true;
    co_await reply.finish();
    if (!reply.closesConnection()) co_return AfterRequest::Next;
    co_return after == AfterRequest::CloseGently ? AfterRequest::CloseGently : AfterRequest::Close;
}

// Serves requests one after another until the connection closes. Refusals,
// built-in answers and the handler's replies go out in request order.
template <class Stream>
asio::awaitable<void> serveHttp1(Stream& stream, std::string const& remoteAddress,
                                 Router const& router) {
    ConnectionReader<Stream> reader(stream);
    std::string longHead;
    std::string headText;
    std::array<char, replyBufferSize> replyBuffer;
    std::array<char, 512> scratch;
    bool afterPost = false;
    for (;;) {
        HeadRead read = co_await readHead(reader, longHead, afterPost);
        if (read.outcome == HeadRead::Outcome::Closed) co_return;
        if (read.outcome == HeadRead::Outcome::TooLarge) {
            co_await asio::async_write(stream, asio::buffer(refusalReply(tooLargeText)), asTuple);
            co_await closeGently(stream);
            co_return;
        }
        auto parsed = read.outcome == HeadRead::Outcome::Truncated
                          ? Result<ParsedHead>(Failure{std::string(badRequestText)})
                          : parseHead(read.text);
        if (!parsed) {
            co_await asio::async_write(stream, asio::buffer(refusalReply(parsed.failure().message)),
                                       asTuple);
            co_return;
        }
        afterPost = parsed.value().request.method == "POST";
        AfterRequest after = co_await serveRequest(reader, parsed.value(), remoteAddress, router,
                                                   std::span(replyBuffer), headText, scratch);
        if (after == AfterRequest::Next) continue;
        if (after == AfterRequest::CloseGently) co_await closeGently(stream);
        co_return;
    }
}

}  // namespace quillet::http
