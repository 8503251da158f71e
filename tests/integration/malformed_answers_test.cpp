// Whole pushes against sites that answer what Jira never should: a login page, cut JSON,
// members of the wrong type, an empty answer, a 10 MB page. Each failure is logged with
// the request it concerns, the run goes on or stops where it always does, and the exit
// status and closing line tell the truth.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

namespace quorvex::pushtest {
namespace {

// An HTML body sent with status 200 where JSON is expected; the test looks for its opening text
// quoted back in the logged error.
constexpr const char* kLoginPage =
    "<html><head><title>Log in - Jira</title></head><body><form id=\"login-form\"></form>"
    "</body></html>";

// Two source issues: one can be broken by a fault, and the other shows whether the run carries on
// past it.
std::vector<Json> twoIssues() {
    return {SeedIssue("Task", "First", {{"key", "SRC-1"}}),
            SeedIssue("Story", "Second", {{"key", "SRC-2"}})};
}

// Builds a jirasim::Fault that answers requests matching method and pathPattern with the given
// status and body; fields not set here, such as times and afterHandling, keep the defaults of
// jirasim::Fault.
jirasim::Fault answer(std::string method, std::string path, int status, std::string body) {
    jirasim::Fault f;
    f.method = std::move(method);
    f.pathPattern = std::move(path);
    f.status = status;
    f.body = std::move(body);
    return f;
}

// Returns the entry's msg member, or an empty string when the entry has none, so a missing message
// shows up as a failed comparison.
std::string msgOf(const Json& entry) {
    return entry.value("msg", "");
}

// The target's identity search is answered by an HTML page with status 200; the run must skip only
// SRC-1, name the failing request and quote the page in the error, still create SRC-2, and close
// with 1 created and 1 skipped.
TEST(MalformedAnswers, IdentitySearchAnsweredByALoginPageSkipsOnlyThatIssue) {
    PushRun run(false, twoIssues());
    ASSERT_TRUE(run.from && run.to);
    // The pattern's [0-9a-z]+ matches any API version segment, such as latest or 2.
    run.to->AddFault(answer("", "/rest/api/[0-9a-z]+/search", 200, kLoginPage));
    // The fault meets the first identity search: the first issue's, when one issue goes at a
    // time.
    run.config["syncSettings"]["jobs"] = 1;
    const testing::RunResult result = run.Push();
    // Status 0: an issue skipped after a failed search does not fail the run, unlike the failed
    // creates in the next test, which end with status 1.
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const auto skipped =
        LogLines(result, "Unable to search if the issue SRC-1 is existing. Skipping issue create.");
    ASSERT_EQ(skipped.size(), 1u) << result.out;
    const std::string error = skipped[0].value("error", "");
    // The error must name the target site's own address, built from its port, so the request it
    // concerns can be told apart from the source's.
    EXPECT_NE(error.find(" http://127.0.0.1:" + std::to_string(run.to->Port()) + "/rest/api/"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("the answer (200 OK, text/html;charset=UTF-8) is not JSON: \"<html><head>"
                         "<title>Log in - Jira</title>"),
              std::string::npos)
        << error;
    EXPECT_TRUE(KeysWithSummary(*run.to, "TGT", "First (SRC-1)").empty());
    EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Second (SRC-2)").size(), 1u);
    const auto summary = LogLines(result, "Push finished:");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(msgOf(summary[0]),
              "Push finished: 1 issues created, 0 updated, 0 unchanged, 1 skipped, 0 failed");
}

// Each case breaks the answer to the first create in a different way: the run exits 1, logs
// exactly one posting error, still creates SRC-2, and a second run leaves exactly one target for
// SRC-1.
TEST(MalformedAnswers, CreateAnswersThatAreNotAnIssueFailTheIssueAndTheRun) {
    struct Case {
        const char* name;
        jirasim::Fault fault;
        std::string error; // after "MIRRANT ERROR - Posting Issue Error: POST <issue URL>: "
        bool stored;       // whether the site kept the issue before its answer went wrong
    };

    // Sets afterHandling so that the site handles the create first and only its answer is
    // replaced; the case built with it is the only one whose stored is true.
    auto afterHandling = [](jirasim::Fault f) {
        f.afterHandling = true;
        return f;
    };
    // Truncated JSON cut inside the id, an empty 200 after the issue was stored, and a numeric id
    // where a string is read; the first and third are refused before storing.
    const Case cases[] = {
        {"truncated JSON",
         answer("POST", "/rest/api/latest/issue$", 201, R"({"id":"10)"),
         R"(Could not unmarshall the data into struct. Code:201 Data:{"id":"10)",
         false},
        {"an empty 200 after the issue was stored",
         afterHandling(answer("POST", "/rest/api/latest/issue$", 200, "")),
         "the answer holds no id of a new issue. Code:200 Data:",
         true},
        {"an id of the wrong type",
         answer("POST", "/rest/api/latest/issue$", 201, R"({"id":10001,"key":"TGT-1"})"),
         R"(Could not unmarshall the data into struct. Code:201 Data:{"id":10001,"key":"TGT-1"})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PushRun run(false, twoIssues());
        ASSERT_TRUE(run.from && run.to);
        run.to->AddFault(c.fault);
        // The fault meets the first create: the first issue's, when one issue goes at a time.
        run.config["syncSettings"]["jobs"] = 1;
        const testing::RunResult result = run.Push();
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const auto failed = LogLines(result, "MIRRANT ERROR - Posting Issue Error:");
        ASSERT_EQ(failed.size(), 1u) << result.out;
        // The expected message is the fixed prefix, POST, the target's base URL with the create
        // path, then the case's own error text.
        EXPECT_EQ(msgOf(failed[0]),
                  "MIRRANT ERROR - Posting Issue Error: POST " + run.to->BaseURL()
                      + "/rest/api/latest/issue: " + c.error);
        EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "Second (SRC-2)").size(), 1u);
        const auto summary = LogLines(result, "Push finished:");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(msgOf(summary[0]),
                  "Push finished: 1 issues created, 0 updated, 0 unchanged, 0 skipped, 1 failed");

        // The next run finds what the first may have stored by its identity and makes no
        // second copy.
        const testing::RunResult again = run.Push();
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(KeysWithSummary(*run.to, "TGT", "First (SRC-1)").size(), 1u);
        // If the first run stored the issue, the second finds it and logs no create; otherwise it
        // creates it once, so either way exactly one target carries the summary.
        EXPECT_EQ(LogLines(again, "Issue created").size(), c.stored ? 0u : 1u);
    }
}

// The source search page gives an issue a numeric id, which cannot be read: reading the source is
// fatal, the run exits 1, and nothing reaches the target.
TEST(MalformedAnswers, ASourcePageWithMembersOfTheWrongTypeEndsTheRun) {
    PushRun run(false, twoIssues());
    ASSERT_TRUE(run.from && run.to);
    run.from->AddFault(
        answer("",
               "/rest/api/[0-9a-z]+/search",
               200,
               R"({"startAt":0,"maxResults":50,"total":1,"issues":[{"id":10001,"key":"SRC-1"}]})"));
    const testing::RunResult result = run.Push();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const auto entries = result.Entries();
    // The fatal entry sits just before the closing line, so at least two entries are needed before
    // indexing from the end.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(msgOf(entries.back()),
              "Push stopped by an error after 0 epics: 0 issues created, 0 updated, 0 unchanged, 0 "
              "skipped, 0 failed");
    const Json& fatal = entries[entries.size() - 2];
    EXPECT_EQ(fatal.value("level", ""), "fatal");
    const std::string msg = msgOf(fatal);
    EXPECT_EQ(result.summary.value("status", ""), "stopped");
    // The run summary's error repeats the fatal log message exactly.
    EXPECT_EQ(result.summary.value("error", ""), msg);
    EXPECT_NE(msg.find(" http://127.0.0.1:" + std::to_string(run.from->Port()) + "/rest/api/"),
              std::string::npos)
        << msg;
    // The answer is JSON, so no content type is quoted here; unlike the login page case, the error
    // says where decoding failed.
    EXPECT_NE(msg.find("the answer (200 OK) cannot be read: json: cannot decode: issues.id: "
                       "expected string, got number"),
              std::string::npos)
        << msg;
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 0u);
}

// A 10 MB HTML page answering the edit of SRC-1's target must be quoted only in part, both in the
// logged error and in the log file.
TEST(MalformedAnswers, AHugePageAnsweringAnEditIsShownOnlyInPart) {
    PushRun run(false, twoIssues());
    ASSERT_TRUE(run.from && run.to);
    // The first push creates both pairs, so the second run has an existing target to edit.
    ASSERT_EQ(run.Push().status, 0);
    const auto target = KeysWithSummary(*run.to, "TGT", "First (SRC-1)");
    ASSERT_EQ(target.size(), 1u);
    const std::string& key = target[0];
    // A change for the edit to carry.
    ASSERT_TRUE(run.from->EditIssue("SRC-1", {{"fields", {{"description", "Changed"}}}}));
    // 10 << 20 is 10,485,760 'x' characters between the tags.
    const std::string page = "<html>" + std::string(10 << 20, 'x') + "</html>";
    // The trailing $ anchors the pattern, so only PUTs to this issue's own path are answered by
    // the page.
    run.to->AddFault(answer("PUT", "/rest/api/latest/issue/" + key + "$", 200, page));
    const testing::RunResult result = run.Push({"--full"});
    EXPECT_EQ(result.status, 1) << result.err;
    const auto failed = LogLines(result, "MIRRANT ERROR - Edit Issue - " + key + " ERROR:");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(msgOf(failed[0]),
              "MIRRANT ERROR - Edit Issue - " + key + " ERROR: PUT " + run.to->BaseURL()
                  + "/rest/api/latest/issue/" + key
                  + ": Could not unmarshall the data into struct. "
                    "Code:200 Data:"
                  + page.substr(0, 1024) + ". \n");
    // 64 << 10 is 65,536 bytes, far less than the page, so the log file cannot hold the whole
    // page.
    EXPECT_LT(result.logFile.size(), size_t{64} << 10);
    const auto summary = LogLines(result, "Push finished:");
    ASSERT_EQ(summary.size(), 1u);
    // With --full both pairs are synced: SRC-2's counts as updated and SRC-1's broken edit as
    // failed.
    EXPECT_EQ(msgOf(summary[0]),
              "Push finished: 0 issues created, 1 updated, 0 unchanged, 0 skipped, 1 failed");
}

} // namespace
} // namespace quorvex::pushtest
