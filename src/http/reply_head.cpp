/*
 * Writes the status line and header fields of an HTTP/1.x reply into a string and decides how the
 * body after them is delimited. writeReplyHead weighs the request's version, HEAD method and
 * Connection tokens against the reply's status, fields and first body bytes. From these it chooses
 * whether to add Date, Content-Length, a sniffed Content-Type, a Connection token or chunked
 * Transfer-Encoding. The ReplyFraming it returns tells the caller how to send the body and whether
 * to close the connection afterwards.
 */
#include "http/reply_head.h"

#include <charconv>

#include "http/content_sniffer.h"
#include "http/field_names.h"

namespace quillet::http {

namespace {

void appendField(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

// The largest 64-bit unsigned value has 20 decimal digits, so the buffer always holds the result.
void appendNumber(std::string& out, std::uint64_t number) {
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

bool statusAllowsBody(int status) {
    // Statuses 1xx, 204 and 304 never carry a body, even when the handler wrote bytes.
    return !(status >= 100 && status <= 199) && status != 204 && status != 304;
}

// The standard reason phrase of the statuses the serving layer answers with.
std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 417:
            return "Expectation Failed";
        default:
            return "";
    }
}

}  // namespace

ReplyFraming writeReplyHead(std::string& out, ReplyRequest const& request, ReplyStart const& start,
                            std::string_view date) {
    static HeaderFields const none;
    // A null field pointer reads as an empty set, through one shared static instance.
    HeaderFields const& fields = start.fields ? *start.fields : none;
    bool bodyAllowed = statusAllowsBody(start.status);
    bool atLeast11 =
        request.versionMajor > 1 || (request.versionMajor == 1 && request.versionMinor >= 1);
    bool is10 = request.versionMajor == 1 && request.versionMinor == 0;

    ReplyFraming framing;
    framing.sendsBody = !request.isHead && bodyAllowed;
    framing.closeAfter = start.closeAfter;

    // A HEAD handler that wrote nothing may not know its length: say none.
    bool addLength = start.complete && !fields.contains("Transfer-Encoding") &&
                     !fields.contains("Content-Length") && bodyAllowed &&
                     (!request.isHead || !start.firstBytes.empty());
    // A length is added only when the handler has returned, so that firstBytes is the whole body.
    // For example, a finished handler that wrote 5 bytes and set no framing fields gets
    // "Content-Length: 5".
    bool hasLength = addLength || fields.contains("Content-Length");

    // A 1.0 client that asked for keep-alive keeps the connection only when the reply's end is
    // known without a close: HEAD, a known length, or a status without a body.
    bool keepAlive10 = is10 && request.wantsKeepAlive && !framing.closeAfter &&
                       (request.isHead || hasLength || !bodyAllowed);
    bool addKeepAlive = keepAlive10 && !fields.contains("Connection");
    // Every other 1.0 request, and any request that asked to close, ends the connection.
    if (!keepAlive10 && (!atLeast11 || request.wantsClose)) framing.closeAfter = true;
    bool fieldsSayClose = hasConnectionToken(fields, "close");
    if (fieldsSayClose) framing.closeAfter = true;

    // When the body's length is unknown, 1.1 sends it chunked, while 1.0 can only mark its end by
    // closing.
    if (framing.sendsBody && !hasLength) {
        if (atLeast11) {
            framing.chunked = true;
        } else {
            framing.closeAfter = true;  // the body ends where the connection does
        }
    }
    // Closing after a reply whose fields do not say so: on 1.1 the reply
    // says it instead, and a Connection field that says otherwise is dropped.
    bool dropConnectionField = framing.closeAfter && !fieldsSayClose;
    bool addClose = dropConnectionField && atLeast11;

    out.reserve(out.size() + 256);  // room for the usual head at once
    out += atLeast11 ? "HTTP/1.1 " : "HTTP/1.0 ";
    appendNumber(out, static_cast<std::uint64_t>(start.status));
    out += ' ';
    out += reasonPhrase(start.status);
    out += "\r\n";
    // A field with several values gets one line per value, in the container's order.
    for (auto const& [name, values] : fields) {
        if (dropConnectionField && name == "Connection") continue;
        for (auto const& value : values) appendField(out, name, value);
    }
    // The caller's date is used unless the fields already carry one.
    if (!fields.contains("Date")) appendField(out, "Date", date);
    if (addLength) {
        out += "Content-Length: ";
        appendNumber(out, start.firstBytes.size());
        out += "\r\n";
    }
    // The type is guessed from the first bytes only when there are bytes, the status allows a
    // body, and the fields set neither type nor transfer coding.
    if (!fields.contains("Content-Type") && !fields.contains("Transfer-Encoding") && bodyAllowed &&
        !start.firstBytes.empty()) {
        appendField(out, "Content-Type", sniffContentType(start.firstBytes));
    }
    if (addKeepAlive) appendField(out, "Connection", "keep-alive");
    if (addClose) appendField(out, "Connection", "close");
    // Transfer-Encoding is the last added field, and the empty line ends the head.
    if (framing.chunked) appendField(out, "Transfer-Encoding", "chunked");
    out += "\r\n";
    return framing;
}

}  // namespace quillet::http
