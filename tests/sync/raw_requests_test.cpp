/*
 * Checks how the answers to issue requests and to plain JSON requests become results or error
 * texts, and sends real POST and PUT requests to a loopback HTTP server. Two case tables feed a
 * RawAnswer (status, body and, in the read-failure cases, a third member set to true) to
 * checkIssueAnswer or checkJSONAnswer, then compare the error text exactly or the returned key.
 * AnsweringSite runs a server on its own thread that gives one fixed answer and records the last
 * method, body and content type under a mutex. It also builds a connection bundle aimed at itself,
 * which the last three tests hand to postIssue, put and postJSON.
 */
#include "config/config.hpp"
#include "core/clock.hpp"
#include "http/transport.hpp"
#include "jira/connection.hpp"
#include "jira/records.hpp"
#include "sync/raw_requests.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::sync {
namespace {

// A Jira refusal whose errors object holds one summary message. The issue check reports it as an
// unmarshal failure with the raw body, while the JSON check turns it into map[...] text.
constexpr const char* kJiraErrorBody =
    R"({"errorMessages":[],"errors":{"summary":"You must specify a summary of the issue."}})";

struct IssueAnswerCase {
    const char* name;
    IssueRequest kind;
    RawAnswer answer;
    // wantKey is compared only when wantError is empty.
    std::string wantError; // empty: success
    std::string wantKey;
};

// Notable rules: an errors list fails even under 201 or 200, with keys sorted (z,a gives map[a:2
// z:1]). A 401 on an edit shows the body, while a 401 on a create hides it. A read failure on an
// edit appends the partial body. These texts start with a capital letter.
TEST(CheckIssueAnswer, StatusAndBodyRules) {
    const std::vector<IssueAnswerCase> cases = {
        {"created",
         IssueRequest::Post,
         {201, R"({"id":"10001","key":"TGT-1","self":"x"})"},
         "",
         "TGT-1"},
        {"edit without body", IssueRequest::Put, {204, ""}, "", ""},
        {"Jira error object on create",
         IssueRequest::Post,
         {400, kJiraErrorBody},
         std::string("Could not unmarshall the data into struct. Code:400 Data:") + kJiraErrorBody,
         ""},
        {"unauthorised edit shows the body",
         IssueRequest::Put,
         {401, "denied"},
         "Error: Response Code: 401 Data denied",
         ""},
        {"unauthorised create hides the body",
         IssueRequest::Post,
         {401, "denied"},
         "Error: Response Code: 401",
         ""},
        {"errors list",
         IssueRequest::Post,
         {201,
          R"({"errors":[{"status":400,"elementErrors":{"errors":{"summary":"Field required"}}}]})"},
         "Status: 400, Reason: map[summary:Field required]",
         ""},
        {"errors list sorted by key",
         IssueRequest::Put,
         {200, R"({"errors":[{"status":400,"elementErrors":{"errors":{"z":"1","a":"2"}}}]})"},
         "Status: 400, Reason: map[a:2 z:1]",
         ""},
        {"read failure on create",
         IssueRequest::Post,
         {201, "{\"id", true},
         "Could not read the returned data",
         ""},
        {"read failure on edit",
         IssueRequest::Put,
         {201, "{\"id", true},
         "Could not read the returned data {\"id",
         ""},
        {"not JSON",
         IssueRequest::Post,
         {502, "<html>bad gateway</html>"},
         "Could not unmarshall the data into struct. Code:502 Data:<html>bad gateway</html>",
         ""},
        {"refusal that decodes",
         IssueRequest::Post,
         {400, R"({"errorMessages":["no"]})"},
         R"(Error: Response Code: 400 Data {"errorMessages":["no"]})",
         ""},
        {"server error without body",
         IssueRequest::Put,
         {500, ""},
         "Error: Response Code: 500 Data ",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = checkIssueAnswer(c.kind, c.answer);
        if (c.wantError.empty()) {
            // The ASSERT inside the loop stops the whole test at the first failing case, so later
            // cases go unchecked until it passes.
            ASSERT_TRUE(got.has_value()) << got.error().text();
            EXPECT_EQ(got->Key, c.wantKey);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().text(), c.wantError);
        }
    }
}

struct JSONAnswerCase {
    const char* name;
    RawAnswer answer;
    std::string wantError; // empty: success
};

// The JSON check accepts a numeric id and a body with unrelated members, but an empty body fails
// even under 201. A message list is joined with "; ". Its texts start in lower case.
TEST(CheckJSONAnswer, StatusAndBodyRules) {
    const std::vector<JSONAnswerCase> cases = {
        {"remote link created",
         {201, R"({"id":10000,"self":"http://x/rest/api/2/issue/1/remotelink/10000"})"},
         ""},
        {"comment with a text body still counts", {201, R"({"id":"10","body":"hello"})"}, ""},
        {"empty body", {201, ""}, "could not unmarshall the data into struct. Code:201"},
        {"unauthorised", {401, "{}"}, "error: Response Code: 401"},
        {"read failure", {200, "", true}, "could not read the returned data"},
        {"errors list",
         {200,
          R"({"errors":[{"status":400,"elementErrors":{"errors":{"summary":"Field required"}}}]})"},
         "status: 400, Reason: map[summary:Field required]"},
        {"refused with Jira messages",
         {400, kJiraErrorBody},
         "error: Response Code: 400 map[summary:You must specify a summary of the issue.]"},
        {"forbidden with message list",
         {403, R"({"errorMessages":["No permission","Really"],"errors":{}})"},
         "error: Response Code: 403 No permission; Really"},
        {"not found without JSON", {404, "Not Found"}, "error: Response Code: 404 Not Found"},
        {"server error", {500, R"({"errorMessages":["boom"]})"}, "error: Response Code: 500 boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = checkJSONAnswer(c.answer);
        if (c.wantError.empty()) {
            EXPECT_TRUE(got.has_value()) << got.error().text();
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().text(), c.wantError);
        }
    }
}

// A loopback site that answers every request with one fixed answer and keeps the last
// request it received.
class AnsweringSite {
public:
    AnsweringSite(int status, std::string body) {
        // An empty logger keeps the server from printing each request.
        m_server.set_logger([](const httplib::Request&, const httplib::Response&) {});
        // One request per connection, so stopping never waits for an idle kept-alive one.
        m_server.set_keep_alive_max_count(1);
        // The handler runs on the server thread while the tests read from their own, so every
        // recorded member is written and read under m_mutex. Status and body are captured by
        // value.
        const auto handler = [this, status, body](const httplib::Request& req,
                                                  httplib::Response& res) {
            const std::lock_guard lock(m_mutex);
            m_method = req.method;
            m_body = req.body;
            m_contentType = req.get_header_value("Content-Type");
            res.status = status;
            // An empty body sets no content, so the 204 case answers with nothing.
            if (!body.empty()) {
                res.set_content(body, "application/json");
            }
        };
        // Only POST and PUT are routed; the ".*" pattern matches every path.
        m_server.Post(".*", handler);
        m_server.Put(".*", handler);
        // Binds to a free port on loopback and returns it, which is what URL and the connection
        // config use.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The socket already listens after the bind; requests queue until the loop runs.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        config::Server server;
        server.host = "127.0.0.1";
        server.port = m_port;
        server.scheme = "http";
        server.auth.username = "sync";
        server.auth.password = "secret";
        jira::ConnectionEnv env;
        env.clock = &m_clock;
        // The connection uses the site's fake clock and a fresh transport; sync/secret are the
        // credentials it sends.
        bundle = jira::New(&server, std::make_shared<http::Transport>(), env).value();
    }

    ~AnsweringSite() {
        // stop makes listen_after_bind return, so the join cannot hang.
        m_server.stop();
        m_thread.join();
    }

    std::string URL(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    std::string Method() const {
        const std::lock_guard lock(m_mutex);
        return m_method;
    }

    std::string Body() const {
        const std::lock_guard lock(m_mutex);
        return m_body;
    }

    std::string ContentType() const {
        const std::lock_guard lock(m_mutex);
        return m_contentType;
    }

    std::unique_ptr<jira::MirrantAuth> bundle;

private:
    FakeClock m_clock;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    // Mutable so the const getters can lock it.
    mutable std::mutex m_mutex;
    std::string m_method;
    std::string m_body;
    std::string m_contentType;
};

TEST(RawRequests, SendJSONWithHTMLCharactersEscaped) {
    AnsweringSite site(201, R"({"id":"10001","key":"TGT-1"})");
    const Json body = {{"fields", {{"summary", "a<b & c>d"}}}};
    auto created = postIssue(site.URL("/rest/api/latest/issue"), body, *site.bundle);
    ASSERT_TRUE(created.has_value()) << created.error().text();
    EXPECT_EQ(created->ID, "10001");
    EXPECT_EQ(created->Key, "TGT-1");
    EXPECT_EQ(site.Method(), "POST");
    EXPECT_EQ(site.Body(), "{\"fields\":{\"summary\":\"a\\u003cb \\u0026 c\\u003ed\"}}\n");
    EXPECT_EQ(site.ContentType(), "application/json");
}

// A 204 with no body is a success whose key is empty.
TEST(RawRequests, EditAnsweredWithNoContent) {
    AnsweringSite site(204, "");
    auto edited = put(site.URL("/rest/api/latest/issue/TGT-1"), Json{{"fields", {}}}, *site.bundle);
    ASSERT_TRUE(edited.has_value()) << edited.error().text();
    EXPECT_TRUE(edited->Key.empty());
    EXPECT_EQ(site.Method(), "PUT");
}

// The 403 message list becomes the error, and the sender prefixes it with the method and full URL.
TEST(RawRequests, RefusedRemoteLinkIsAFailure) {
    AnsweringSite site(403, R"({"errorMessages":["You do not have permission"],"errors":{}})");
    auto posted = postJSON(site.URL("/rest/api/latest/issue/TGT-1/remotelink"),
                           Json{{"object", {{"url", "http://x"}}}},
                           *site.bundle);
    ASSERT_FALSE(posted.has_value());
    // The answer check's error names the request.
    EXPECT_EQ(posted.error().text(),
              "POST " + site.URL("/rest/api/latest/issue/TGT-1/remotelink")
                  + ": error: Response Code: 403 You do not have permission");
}

} // namespace
} // namespace quorvex::sync
