/*
 * Handles each request: dumps it, prints the report with the local time in one write, then replies
 * with the quoted path. A body that fails to read still gets its report printed before
 * RequestAbandoned is thrown.
 */
#include "echo/request_handler.h"

#include <optional>
#include <string_view>
#include <vector>

#include "echo/console.h"
#include "echo/local_time.h"
#include "echo/quote_text.h"
#include "echo/report.h"
#include "echo/request_dump.h"

namespace quillet::echo {

asio::awaitable<void> requestHandler(http::ReplyWriter& reply, http::ReceivedRequest& request) {
    auto dump = co_await dumpRequest(request);

    std::vector<std::string_view> dumpPieces;
    std::optional<std::string_view> failure;
    if (dump) {
        dump.value().appendPieces(dumpPieces);
    } else {
        failure = dump.failure().message;
    }
    // The clock is read once the body is in and just before the report goes out.
    auto const date = currentLocalTime();
    std::vector<std::string_view> report;
    // Twenty-four spare slots for the report's fixed pieces around the dump's.
    report.reserve(dumpPieces.size() + 24);
    appendReport(report, {failure, dumpPieces, request.remoteAddress, date.view()}, colorEnabled());
    writeOutput(report);

    // Thrown only after writeOutput, so a failed request's report is printed anyway.
    if (!dump) throw RequestAbandoned(dump.failure().message);

    constexpr std::string_view prefix = "Response from dummy server, ";
    std::string text = quoteText(request.url.path);
    text.insert(0, prefix);
    co_await reply.write(text);
}

}  // namespace quillet::echo
