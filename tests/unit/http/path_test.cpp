/*
 * Checks three path helpers: cleanPath, which resolves dot segments and repeated slashes;
 * redirectLocation, which builds a Location value from a target parsed by parseRequestTarget and a
 * cleaned path; and escapeHtml. The redirect test runs each target through the parser and then
 * through cleanPath, so it depends on all three steps in that order.
 */
#include "http/path.h"

#include <gtest/gtest.h>

#include <string_view>

#include "http/request_target.h"

namespace {

using quillet::http::cleanPath;
using quillet::http::escapeHtml;
using quillet::http::parseRequestTarget;
using quillet::http::redirectLocation;

// Results always begin with a slash. .. cannot climb above the root, so /a/b/../../.. gives /. A
// trailing slash or /./ keeps one slash but a trailing /. does not. Segments that merely start or
// end with dots are plain names, and no bytes are decoded.
TEST(CleanPath, ResolvesDotSegmentsAndKeepsATrailingSlash) {
    struct Case {
        std::string_view path;
        std::string_view cleaned;
    };
    Case const cases[] = {
        {"", "/"},
        {"/", "/"},
        {"a/b", "/a/b"},
        {"/a/", "/a/"},
        {"/a/.", "/a"},
        {"/a/./", "/a/"},
        {"/a/../b", "/b"},
        {"/a/b/../../..", "/"},
        {"/../a/..//", "/"},
        {"/..a/b.", "/..a/b."},
        {"//x", "/x"},
        {"/a//b///", "/a/b/"},
        {"/\xc3\xa9/\xff/../%", "/\xc3\xa9/%"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cleanPath(c.path), c.cleaned);
    }
}

// The redirect target as a client receives it in the Location field.
TEST(RedirectLocation, KeepsSchemeHostAndQueryAndEscapesThePath) {
    struct Case {
        std::string_view why;
        std::string_view target;
        std::string_view location;
    };
    Case const cases[] = {
        {"origin form", "/a/../b", "/b"},
        {"the query is kept as sent", "//x?a=%41&b=/../", "/x?a=%41&b=/../"},
        {"an empty query is kept", "/a/.?", "/a?"},
        {"absolute form with an empty path", "HTTP://Ex.com:8080", "http://Ex.com:8080/"},
        {"absolute form keeps its query", "http://h/./a?q", "http://h/a?q"},
        {"a scheme without host", "urn:/a/../b", "urn:/b"},
        {"bytes at or above 0x80 in lower-case hex", "/\xc3\xa9/%C3%A9/./?\xff",
         "/%c3%a9/%c3%a9/?%ff"},
        {"decoded bytes that would change the URL go back to escapes",
         "/%3F%23%25%20%22%3C/%0d%0a/.", "/%3f%23%25%20%22%3c/%0d%0a"},
        {"characters a path may hold stay", "/a/./!$&'()*+,;=:@-._~", "/a/!$&'()*+,;=:@-._~"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto url = parseRequestTarget(c.target, false);
        ASSERT_TRUE(url);
        EXPECT_EQ(redirectLocation(*url, cleanPath(url->path)), c.location);
    }
}

TEST(EscapeHtml, ReplacesTheFiveSpecialCharacters) {
    EXPECT_EQ(escapeHtml("/a&b<c>d\"e'f%\xc3\xa9"), "/a&amp;b&lt;c&gt;d&#34;e&#39;f%\xc3\xa9");
    EXPECT_EQ(escapeHtml(""), "");
}

}  // namespace
