#include "http/handler_failure.h"

#include <gtest/gtest.h>

namespace {

using quillet::http::formatPanicLog;
using quillet::http::ReceivedRequest;

// The log names the client and the failure, then a trace of the type and
// the request line; however long the target, the trace stays in bounds.
TEST(FormatPanicLog, NamesTheFailureAndBoundsTheTrace) {
    ReceivedRequest request;
    request.method = "POST";
    request.target = "/upload?x=1";
    request.versionMinor = 0;
    EXPECT_EQ(formatPanicLog("[::1]:5000", "unexpected EOF", "quillet::Abandoned", request),
              "http: panic serving [::1]:5000: unexpected EOF\n"
              "failure of type quillet::Abandoned\n"
              "while serving POST /upload?x=1 HTTP/1.0\n");

    request.target = "/" + std::string(100000, 'a');
    std::string const log = formatPanicLog("1.2.3.4:5", "boom", "std::runtime_error", request);
    std::string const firstLine = "http: panic serving 1.2.3.4:5: boom\n";
    ASSERT_EQ(log.substr(0, firstLine.size()), firstLine);
    EXPECT_EQ(log.size() - firstLine.size(), 65536u);
    EXPECT_EQ(log.back(), '\n');
}

}  // namespace
