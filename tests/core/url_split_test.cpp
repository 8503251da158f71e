/*
 * Checks SplitURL, which splits text into scheme, user info, host, path, query and fragment. It
 * works in two modes: as a general URL reference, or as a request target, where a relative name is
 * refused and "//" or "#" stay part of the path. show lays the parts out in one line, with "-" for
 * no authority, so each case is a single string comparison.
 */
#include "core/url_split.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(SplitURL, ReadsTheSyntaxOfBothForms) {
    struct Case {
        const char* text;
        bool requestTarget;
        // scheme|userInfo@host|path|?query|#fragment, or the error
        const char* want;
    };

    auto show = [](const URLParts& u) {
        return u.scheme + "|" + (u.hasUserInfo ? u.userInfo + "@" : "")
               + (u.hasAuthority ? u.host : "-") + "|" + u.path + "|"
               + (u.hasQuery ? "?" + u.rawQuery : "") + "|"
               + (u.hasFragment ? "#" + u.fragment : "");
    };
    const Case cases[] = {
        {"https://u:p@h:8443/jira/x?a=1#top", false, "https|u:p@h:8443|/jira/x|?a=1|#top"},
        {"mailto:x", false, "mailto|-|x||"},
        {"rest/api/2/field", false, "|-|rest/api/2/field||"},
        {"//h/p", false, "|h|/p||"},
        {"//h/p", true, "|-|//h/p||"},
        {"/browse#x", true, "|-|/browse#x||"},
        {"http://h?", false, "http|h||?|"},
        {"", true, "empty url"},
        {"portal.example", true, "invalid URI for request"},
        {"::bad", false, "missing protocol scheme"},
        {"a:b/c", false, "a|-|b/c||"},
        {"1a:b/c", false, "first path segment in URL cannot contain colon"},
        {"http://h/\x01", false, "invalid control character in URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parts = SplitURL(c.text, c.requestTarget);
        EXPECT_EQ(parts ? show(*parts) : parts.error().text(), c.want);
    }
}

} // namespace
} // namespace quorvex
