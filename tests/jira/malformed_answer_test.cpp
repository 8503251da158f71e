// Answers that are not what Jira sends: each fails the call with an error that names the
// request, shows no more than the start of the body, and never crashes or passes for data.
#include "support/service_fixture.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

using testing::StartSimSite;

// A login form served with status 200 where issue JSON is expected. The expected error quotes its
// start.
constexpr const char* kLoginPage =
    "<!DOCTYPE html><html><head><title>Log in - Jira</title></head><body><form "
    "id=\"login-form\" action=\"/jira/login.jsp\" method=\"post\"><input name=\"os_username\">"
    "</form></body></html>";

// Each case gets a fresh simulated site with one fault on GET of issue ABC-2. It checks that the
// error contains "GET <url>: " followed by the case's text, that the message stays under 1024
// bytes, and that a later read of ABC-1 on the same client still succeeds.
TEST(MalformedAnswers, FailTheCallWithAnErrorNamingTheRequest) {
    struct Case {
        const char* name;
        jirasim::Fault fault;
        std::string error; // after "GET <url>: " (a transport failure adds its own prefix)
        // Zero keeps the client's default answer limit; any other value is set into MaxAnswerBytes
        // for that case only.
        std::size_t maxAnswer = 0;
    };

    // Builds a fault that replaces the whole answer with the given status and body.
    auto answer = [](int status, std::string body) {
        jirasim::Fault f;
        f.status = status;
        f.body = std::move(body);
        return f;
    };
    // Builds a fault that sends the real answer but drops the connection after the given number of
    // body bytes.
    auto cutAt = [](std::size_t bytes) {
        jirasim::Fault f;
        f.cutBodyAt = bytes;
        return f;
    };
    // 10 << 20 is 10,485,760 bytes of filler. The expected error quotes only "<html>" plus 114 x's
    // (120 bytes of body) and then `...`, so the page is never echoed in full.
    const std::string bigPage = "<html>" + std::string(10 << 20, 'x') + "</html>";
    // The last case has an empty fault, so the site answers normally. It fails only because
    // maxAnswer lowers the client's limit to 64 bytes.
    const Case cases[] = {
        {"a login page",
         answer(200, kLoginPage),
         "the answer (200 OK, text/html;charset=UTF-8) is not JSON: \"<!DOCTYPE html><html><head>"
         "<title>Log in - Jira</title>"},
        {"a 10 MB page where an issue was expected",
         answer(200, bigPage),
         "the answer (200 OK, text/html;charset=UTF-8) is not JSON: \"<html>"
             + std::string(114, 'x') + "\"..."},
        {"truncated JSON",
         answer(200, R"({"id":"10001","key":"ABC-2","fields":{"summ)"),
         "the answer (200 OK) cannot be read: [json.exception.parse_error.101] parse error at "
         "line 1, column 44: syntax error while parsing object key - invalid string: missing "
         "closing quote; last read: '\"summ'; expected string literal"},
        {"members of the wrong type",
         answer(200, R"({"id":"10001","key":"ABC-2","fields":{"summary":["not","text"]}})"),
         "the answer (200 OK) cannot be read: json: cannot decode: fields.summary: expected "
         "string, got array"},
        {"an empty 200", answer(200, ""), "the answer (200 OK) cannot be read: the body is empty"},
        {"an answer dropped half way", cutAt(40), "transfer closed with"},
        {"an answer above the limit", {}, "the answer (200 OK) is larger than 64 bytes", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new site per case keeps one case's fault from affecting the next.
        auto s = StartSimSite(testing::ServerSeed());
        ASSERT_TRUE(s.client);
        // The case's fault is copied so method and path can be filled in. The `$` anchors the
        // pattern at the end, so paths like ABC-20 or ABC-2/editmeta are not faulted.
        jirasim::Fault f = c.fault;
        f.method = "GET";
        f.pathPattern = "/issue/ABC-2$";
        s.site->AddFault(f);
        if (c.maxAnswer != 0) {
            s.client->MaxAnswerBytes = c.maxAnswer;
        }
        auto got = s.client->IssueService.GetIssue("ABC-2");
        ASSERT_FALSE(got);
        // Every error is expected to start with the method and full URL of the failed request.
        const std::string where = "GET " + s.site->BaseURL() + "/rest/api/2/issue/ABC-2: ";
        const std::string text = got.err->text();
        EXPECT_NE(text.find(where + c.error), std::string::npos) << text;
        // Bounds the whole message, which is what keeps the 10 MB page from landing in the error.
        EXPECT_LT(text.size(), 1024u);
        // The next call is answered normally: nothing is left over on the connection.
        s.client->MaxAnswerBytes = Client(nullptr, {}).MaxAnswerBytes;
        // MaxAnswerBytes was just put back to a new client's default, so the 64-byte cap from the
        // last case cannot fail this follow-up read.
        auto next = s.client->IssueService.GetIssue("ABC-1");
        ASSERT_TRUE(next) << next.err->text();
        EXPECT_EQ(next.value.Key, "ABC-1");
    }
}

// The fault sends 40 body bytes and then stalls instead of closing. Only the client's own time
// limit can end the read.
TEST(MalformedAnswers, AnAnswerThatStallsIsCutByTheClientsTimeLimit) {
    auto s = StartSimSite(testing::ServerSeed());
    ASSERT_TRUE(s.site);
    jirasim::Fault f;
    f.pathPattern = "/issue/ABC-2$";
    f.cutBodyAt = 40;
    f.stall = true;
    s.site->AddFault(f);
    // The push's limit is ten seconds an attempt; a short one shows the same cut at once.
    auto auth = std::make_shared<http::BasicAuthTransport>("alice", "alice-pw");
    // Builds its own client over an http::Client with a 100 ms limit instead of using the
    // fixture's client, so the test finishes quickly.
    auto client = NewClient(std::make_shared<http::Client>(auth, std::chrono::milliseconds(100)),
                            s.site->BaseURL());
    ASSERT_TRUE(client);
    auto got = (*client)->IssueService.GetIssue("ABC-2");
    ASSERT_FALSE(got);
    const std::string text = got.err->text();
    // The error keeps the request prefix and then carries the transport's timeout text.
    EXPECT_TRUE(text.starts_with("GET " + s.site->BaseURL()
                                 + "/rest/api/2/issue/ABC-2: Operation timed out after "))
        << text;
    // Shows that the 40 bytes that did arrive are reported; the total byte count is not checked.
    EXPECT_NE(text.find(" with 40 out of "), std::string::npos) << text;
}

} // namespace
} // namespace quorvex::jira
