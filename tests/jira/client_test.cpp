#include "support/loopback_server.hpp"
#include "jira/client.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

using quorvex::testing::LoopbackServer;

struct ClientFixture : ::testing::Test {
    LoopbackServer s;
    std::string lastPath, lastContentType, lastBody;

    void SetUp() override {
        auto record = [this](const httplib::Request& req) {
            lastPath = req.path;
            lastContentType = req.get_header_value("Content-Type");
            lastBody = req.body;
        };
        s.server.Get("/jira/rest/api/2/field",
                     [=](const httplib::Request& req, httplib::Response& res) {
                         record(req);
                         res.set_content(R"([{"id":"summary"}])", "application/json");
                     });
        s.server.Post(
            "/jira/rest/api/2/search", [=](const httplib::Request& req, httplib::Response& res) {
                record(req);
                res.set_content(
                    R"({"startAt":50,"maxResults":50,"total":120,"issues":[{"key":"A-1"}]})",
                    "application/json");
            });
        s.server.Get(
            "/jira/rest/api/2/issue/NOPE-1", [](const httplib::Request&, httplib::Response& res) {
                res.status = 404;
                res.set_content(R"({"errorMessages":["Issue does not exist"],"errors":{}})",
                                "application/json");
            });
        s.server.Get("/jira/big", [](const httplib::Request&, httplib::Response& res) {
            res.status = 400;
            res.set_content(std::string(1000, 'a') + std::string(100, 'b'), "text/plain");
        });
        s.server.Get("/jira/page", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("<html>oops</html>", "text/html");
        });
        s.server.Get("/jira/wrongtype", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"key": 5})", "application/json");
        });
        s.Start();
    }

    std::unique_ptr<Client> client() {
        auto c = NewClient(nullptr, s.URL("/jira"));
        EXPECT_TRUE(c);
        return std::move(*c);
    }
};

TEST_F(ClientFixture, ResolvesUnderTheContextPathAndAlwaysSaysJson) {
    auto c = client();
    for (const char* path : {"/rest/api/2/field", "rest/api/2/field"}) {
        SCOPED_TRACE(path);
        auto req = c->NewRequest("GET", path);
        ASSERT_TRUE(req);
        EXPECT_EQ(req->URL, s.URL("/jira/rest/api/2/field"));
        Json fields;
        auto r = c->Do(*req, &fields);
        ASSERT_TRUE(r) << r.err->text();
        EXPECT_EQ(fields[0]["id"], "summary");
        EXPECT_EQ(lastContentType, "application/json");
        EXPECT_TRUE(lastBody.empty());
    }
}

TEST_F(ClientFixture, SearchAnswerFillsThePagingValues) {
    auto c = client();
    SearchRequest body;
    body.Jql = "project = A & B";
    auto req = c->NewRequest("POST", "rest/api/2/search", body);
    ASSERT_TRUE(req);
    searchResult result;
    auto r = c->Do(*req, &result);
    ASSERT_TRUE(r) << r.err->text();
    EXPECT_EQ(lastBody, "{\"jql\":\"project = A \\u0026 B\"}\n");
    EXPECT_EQ(r.resp->StartAt, 50);
    EXPECT_EQ(r.resp->Total, 120);
    ASSERT_EQ(result.Issues.size(), 1u);
}

TEST_F(ClientFixture, ErrorTextsOfFailedCalls) {
    auto c = client();

    struct Case {
        const char* path;
        int status;
        std::string doError;
    };

    const std::string prefix = "request failed with status code {}. Please analyze the request "
                               "body for more details. Body snippet: ";
    const Case cases[] = {
        {"rest/api/2/issue/NOPE-1",
         404,
         "request failed with status code 404. Please analyze the request body for more details. "
         "Body snippet: "
         R"({"errorMessages":["Issue does not exist"],"errors":{}})"},
        {"big",
         400,
         "request failed with status code 400. Please analyze the request body for more details. "
         "Body snippet: "
             + std::string(1000, 'a') + std::string(24, 'b')},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.path);
        Issue issue;
        auto r = c->Do(*c->NewRequest("GET", cs.path), &issue);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.resp);
        EXPECT_EQ(r.resp->StatusCode, cs.status);
        EXPECT_EQ(r.err->text(), cs.doError);
        EXPECT_EQ(StatusCodeOf(*r.err), cs.status);
        // The body is gone by now: the service's error keeps Do's text in front.
        quorvex::Error e = NewJiraError(r.resp.get(), *r.err);
        EXPECT_EQ(e.text(), cs.doError + ": read on closed response body");
        EXPECT_EQ(StatusCodeOf(e), cs.status);
    }
}

TEST_F(ClientFixture, WrongJsonTypeIsADecodingErrorBesideTheResponse) {
    auto c = client();
    Issue issue;
    auto r = c->Do(*c->NewRequest("GET", "wrongtype"), &issue);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.resp);
    EXPECT_EQ(r.resp->StatusCode, 200);
    EXPECT_NE(r.err->text().find("key"), std::string::npos);
}

TEST_F(ClientFixture, LoadPageReturnsAnyPage) {
    auto c = client();
    auto page = c->LoadPage(*c->NewRequest("GET", "page"));
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, "<html>oops</html>");
}

TEST(NewJiraError, TextsByTheShapeOfTheAnswer) {
    auto answer = [](int code, std::string contentType, std::string body) {
        Response r;
        r.StatusCode = code;
        r.Status = std::to_string(code) + " " + std::string(http::StatusText(code));
        r.Header.Set("Content-Type", std::move(contentType));
        r.Body = http::MemoryBody(std::move(body));
        return r;
    };
    quorvex::Error httpErr("boom");
    {
        auto r = answer(400,
                        "application/json;charset=UTF-8",
                        R"({"errorMessages":[],"errors":{"summary":"required"}})");
        EXPECT_EQ(NewJiraError(&r, httpErr).text(), "summary - required: boom");
    }
    {
        auto r = answer(400, "application/json", R"({"errorMessages":["first","second"]})");
        quorvex::Error e = NewJiraError(&r, httpErr);
        EXPECT_EQ(e.text(), "first: boom");
        ASSERT_NE(e.Find<JError>(), nullptr);
        EXPECT_EQ(StatusCodeOf(e), 0);
    }
    {
        auto r = answer(400, "application/json", "{not json");
        EXPECT_TRUE(NewJiraError(&r, httpErr).text().starts_with("boom: Could not parse JSON: "));
    }
    {
        auto r = answer(404, "text/html", "gone");
        EXPECT_EQ(NewJiraError(&r, httpErr).text(), "404 Not Found: gone: boom");
    }
    {
        auto r = answer(404, "text/html", "gone");
        EXPECT_EQ(NewJiraError(&r, quorvex::Error()).text(),
                  "Got Response Status 404 Not Found:gone");
    }
    EXPECT_EQ(NewJiraError(nullptr, httpErr).text(), "No response returned: boom");
}

TEST(JError, TextRules) {
    JError only;
    only.Errors["summary"] = "required";
    EXPECT_EQ(only.Error(), "summary - required");
    JError messages;
    messages.ErrorMessages = {"m1"};
    EXPECT_EQ(messages.Error(), "m1");
    JError wrapped;
    wrapped.HTTPError = quorvex::Error("http");
    EXPECT_EQ(wrapped.Error(), "http");
    EXPECT_EQ(JError().Error(), "Unknown JIRA error");
}

TEST(CheckResponse, NilAndSuccess) {
    EXPECT_EQ(CheckResponse(nullptr).error().text(), "received nil response");
    http::Response ok;
    ok.StatusCode = 204;
    ok.Body = http::MemoryBody("");
    EXPECT_TRUE(CheckResponse(&ok));
}

TEST(Client, RequestsCarryTheirHeadersAndBodies) {
    auto c = NewClient(nullptr, "https://jira.example.com/ctx");
    ASSERT_TRUE(c);
    auto up = (*c)->NewMultiPartRequest("POST",
                                        "/rest/api/2/issue/A-1/attachments",
                                        std::make_shared<http::StringBody>("x"),
                                        "multipart/form-data; boundary=b",
                                        {{"x-extra", "1"}});
    ASSERT_TRUE(up);
    EXPECT_EQ(up->URL, "https://jira.example.com/ctx/rest/api/2/issue/A-1/attachments");
    EXPECT_EQ(up->Header.Get("X-Atlassian-Token"), "nocheck");
    EXPECT_EQ(up->Header.Get("X-Extra"), "1");
    EXPECT_EQ(up->ContentLength, -1);
    std::map<std::string, std::vector<std::string>> form{{"z", {"1"}}, {"a", {"x y", "&"}}};
    auto post = (*c)->NewPagePostRequest("secure/ConvertIssue.jspa?id=1", &form);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->URL, "https://jira.example.com/ctx/secure/ConvertIssue.jspa?id=1");
    EXPECT_EQ(post->Header.Get("Content-Type"), "application/x-www-form-urlencoded");
    auto body = http::ReadAllFrom(*post->Body);
    EXPECT_EQ(*body, "a=x+y&a=%26&z=1");
}

} // namespace
} // namespace quorvex::jira
