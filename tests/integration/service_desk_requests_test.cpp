// Issues pushed into a service desk as customer requests, in whole pushIssues runs of the
// real binary against two jira-sim sites whose projects are service desks: the requests on
// both sites, the request-type checks at start, the requests sent, and the log.
#include "support/service_desk_run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace quorvex::pushtest {
namespace {

// Parameterised over Flavours, each choosing Cloud or Server for the source and for the target
// site.
class ServiceDeskPush : public ::testing::TestWithParam<Flavours> {};

TEST_P(ServiceDeskPush, NewRequestCarriesTheIssueThenASecondRunAddsNothing) {
    const Flavours f = GetParam();
    // The expected summary below drops the leading spaces of this one and keeps a single space
    // before the marker.
    auto run =
        DeskRun({DeskIssue("SRC-1",
                           "  Printer broken ",
                           "Get IT help",
                           {{"description", "See !shot.png! please"},
                            {"labels", {"hw"}},
                            {"priority", "High"},
                            {"attachments", {{{"filename", "shot.png"}, {"content", "png"}}}},
                            {"comments",
                             {{{"author", f.fromCloud ? "acc-carol" : "carol"},
                               {"created", "2024-03-05T13:07:09.000+0000"},
                               {"body", "first"}}}}})},
                {},
                {f.fromCloud, f.toCloud});
    ASSERT_TRUE(run->from && run->to);
    // The run syncs labels, priority, comments, the target key in the source summary and a remote
    // link, and each is asserted below.
    SyncEverything(run->config);

    const testing::RunResult first = run->Push();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string summary = "Printer broken " + Marker("SRC-1");
    ASSERT_EQ(KeysWithSummary(*run->to, "TGT", summary), std::vector<std::string>{"TGT-1"});
    // The request type is read from the field value's requestType.id; 31 is the target's Help
    // type.
    EXPECT_EQ(Field(*run->to, "TGT-1", kRequestTypeField)["requestType"]["id"], "31");
    const std::string shotID = run->from->Attachments("SRC-1").at(0)["id"];
    // The image reference in the description is rewritten to the name of the copied attachment,
    // and a "|" is added before the closing "!".
    EXPECT_EQ(Field(*run->to, "TGT-1", "description"),
              "See ![External-Attachment-ID-" + shotID + "] shot.png|! please");
    EXPECT_EQ(Field(*run->to, "TGT-1", "labels"), Json({"hw"}));
    // The configured priority mapping turns the source's High into Highest on the target.
    EXPECT_EQ(Field(*run->to, "TGT-1", "priority")["name"], "Highest");
    const auto onRequest = CommentBodies(*run->to, "TGT-1");
    ASSERT_EQ(onRequest.size(), 2U);
    const std::string commentID = run->from->Comments("SRC-1").at(0)["id"];
    // Cloud sites name no author.
    EXPECT_EQ(onRequest[0],
              "commented by " + std::string(f.fromCloud ? "" : "carol")
                  + " - 05/Mar/24 1:07 PM [External-Comment-ID-" + commentID
                  + "] Last Update -  05/Mar/24 1:07:09 PM \n\n first");
    // The priority step posts its own note, recording the issue's initial priority.
    EXPECT_EQ(onRequest[1], "[Change-Priority-To-2] \n SRC-1 initial Priority is High");
    EXPECT_TRUE(AllCommentsPublic(*run->to));
    // Sync-back writes the new request's key into the source summary inside the RAZido(...) form.
    EXPECT_NE(Field(*run->from, "SRC-1", "summary").get<std::string>().find("RAZido(TGT-1)"),
              std::string::npos);
    const auto links = run->from->RemoteLinks("SRC-1");
    ASSERT_EQ(links.size(), 1U);
    // The remote link points at the request in the customer portal of desk 2.
    const std::string web = run->to->BaseURL() + "/servicedesk/customer/portal/2/TGT-1";
    EXPECT_EQ(links[0]["object"]["url"], web);
    const std::string requestID = (*run->to->Issue("TGT-1"))["id"];
    // The link title is the key followed, in brackets, by the portal URL, a dash and the request's
    // internal id.
    EXPECT_EQ(links[0]["object"]["title"], "TGT-1 [" + web + "-" + requestID + "]");
    EXPECT_EQ(
        LogLines(first, " ********** Pushing new Request based on Issue SRC-1 ********** ").size(),
        1U);

    // Both journals are cleared, so the write counts below cover only the second run.
    run->from->ClearJournal();
    run->to->ClearJournal();
    const testing::RunResult second = run->Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(IssueCount(*run->to, "TGT"), 1U);
    // A write is any call other than a read, a search or a property call, counted by the Writes
    // helper.
    EXPECT_EQ(Writes(*run->to), 0U) << "nothing created, commented or moved on the target";
    EXPECT_EQ(Writes(*run->from), 0U);
    EXPECT_EQ(CommentBodies(*run->to, "TGT-1"), onRequest);
    EXPECT_EQ(run->from->RemoteLinks("SRC-1").size(), 1U);
    // On the second run the existing request is found through its marker, and that is logged once.
    EXPECT_EQ(
        LogLines(second, " ********** Request already exists for Issue: SRC-1 - TGT-1 ********** ")
            .size(),
        1U);
}

// Each instance is named after its flavour pair.
INSTANTIATE_TEST_SUITE_P(Flavours,
                         ServiceDeskPush,
                         ::testing::ValuesIn(AllFlavours()),
                         [](const auto& flavour) { return FlavoursName(flavour.param); });

TEST(ServiceDesk, OrdinaryIssueInAServiceDeskProjectGetsTheMappedRequestType) {
    auto run = DeskRun({DeskIssue("SRC-1", "Mapped", "Get IT help"),
                        DeskIssue("SRC-2", "Unmapped", "Ask a question")});
    ASSERT_TRUE(run->from && run->to);
    // Issues are created as ordinary issues; request types are then named by name.
    run->config["serverTo"]["isJiraServiceDesk"] = false;
    // The mappings here hold type names rather than ids: SRC-1's "Get IT help" maps to the
    // target's Help, whose id is 31.
    run->config["serverFrom"]["serviceDesk"]["requestTypes"] = {{"help", "Get IT help"}};
    run->config["serverTo"]["serviceDesk"]["requestTypes"] = {{"help", "Help"}};
    // With pushJQL removed, the run picks its own selection, and the summaries below end in "
    // (SRC-1)" rather than the FROM marker.
    run->config.erase("pushJQL");
    const testing::RunResult result = run->Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto mapped = KeysWithSummary(*run->to, "TGT", "Mapped (SRC-1)");
    ASSERT_EQ(mapped.size(), 1U);
    EXPECT_EQ(Field(*run->to, mapped[0], kRequestTypeField)["requestType"]["id"], "31");
    const auto unmapped = KeysWithSummary(*run->to, "TGT", "Unmapped (SRC-2)");
    ASSERT_EQ(unmapped.size(), 1U);
    // SRC-2's "Ask a question" has no mapping, so its issue is still created but its request type
    // field stays null, and this is logged once.
    EXPECT_TRUE(Field(*run->to, unmapped[0], kRequestTypeField).is_null());
    EXPECT_EQ(LogLines(result,
                       "Request type was not set for issue SRC-2. Will not set the request type "
                       "for this issue.")
                  .size(),
              1U);
}

// Requests both sites answered in a run of `issues` source issues, first when each issue
// gets a new request, then when nothing changed.
std::pair<size_t, size_t> requestsOfRuns(int issues) {
    // Every source issue has the same shape, so each one costs the same number of requests.
    std::vector<Json> source;
    for (int n = 1; n <= issues; ++n) {
        source.push_back(DeskIssue("SRC-" + std::to_string(n),
                                   "Issue " + std::to_string(n),
                                   "Get IT help",
                                   {{"priority", "High"},
                                    {"labels", {"hw"}},
                                    {"attachments", {{{"filename", "a.txt"}, {"content", "a"}}}},
                                    {"comments", {{{"author", "carol"}, {"body", "hello"}}}}}));
    }
    auto run = DeskRun(source);
    // Returning zero counts would hide the failure, so ADD_FAILURE marks the test failed.
    if (!run->from || !run->to) {
        ADD_FAILURE() << "sites did not start";
        return {};
    }
    SyncEverything(run->config);
    // One-way attachment sync sends each issue's file to its new request.
    run->config["serverFrom"]["syncAttachments"] = "one-way";
    std::pair<size_t, size_t> counts;
    // The first pass creates every request and the second finds nothing changed. Each pass clears
    // both journals, so its count is every call both sites received during that run.
    for (size_t* count : {&counts.first, &counts.second}) {
        run->from->ClearJournal();
        run->to->ClearJournal();
        const testing::RunResult result = run->Push();
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        *count = run->from->Journal().size() + run->to->Journal().size();
    }
    return counts;
}

TEST(ServiceDesk, RequestsPerIssue) {
    // What one more issue costs, the run's own preparation and page searches aside.
    const auto one = requestsOfRuns(1);
    const auto three = requestsOfRuns(3);
    // Fixed per-run costs cancel in the difference between three issues and one, and halving it
    // gives the cost of one issue. For example, 54 calls for three issues and 30 for one gives 12
    // per issue.
    const size_t perNew = (three.first - one.first) / 2;
    const size_t perUnchanged = (three.second - one.second) / 2;
    ::testing::Test::RecordProperty("requestsPerNewRequest", static_cast<int>(perNew));
    ::testing::Test::RecordProperty("requestsPerUnchangedRequest", static_cast<int>(perUnchanged));
    // Both include the driver's read of the issue while it collects parents and epics.
    // New: request search, source custom fields, create, sync-back, comment copy, the
    // file's download, temporary upload and attach, remote link, priority comment read and
    // post. Unchanged: request search, the request's comments read by the comment and the
    // priority step, remote links read; nothing for the file already on the request.
    EXPECT_LE(perNew, 1U + 11U);
    // Eleven calls are listed for a new request and four for an unchanged one, and each bound adds
    // one for the driver's read.
    EXPECT_LE(perUnchanged, 1U + 4U);
}

// The seeded TGT-1 belongs to SRC-10, so SRC-1 must get a new request, TGT-2, and TGT-1 must keep
// its summary.
TEST(ServiceDesk, RequestOfALongerKeyIsNotTakenForTheIssues) {
    // The text search for SRC-1's marker also answers the request made for SRC-10.
    auto run = DeskRun({DeskIssue("SRC-1", "Short key", "Get IT help")},
                       {SeedIssue("Task",
                                  "Longer key " + Marker("SRC-10"),
                                  {{"key", "TGT-1"}, {"requestType", "Help"}})});
    ASSERT_TRUE(run->from && run->to);
    const testing::RunResult result = run->Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(KeysWithSummary(*run->to, "TGT", "Short key " + Marker("SRC-1")),
              std::vector<std::string>{"TGT-2"});
    EXPECT_EQ(Field(*run->to, "TGT-1", "summary"), "Longer key " + Marker("SRC-10"));
    // No "Request already exists" line shows that TGT-1 was never taken for SRC-1.
    EXPECT_TRUE(LogLines(result, "Request already exists").empty());
}

// Each case changes the configuration, runs once, and checks the exit status, the logged lines and
// the number of requests left on the target.
TEST(ServiceDesk, RequestTypeChecksAtStartAndPerIssue) {
    struct Case {
        const char* name;
        std::function<void(Json& config)> configure;
        bool sourceIsDesk;
        int status;
        std::vector<std::string> lines; // messages the run logs
        size_t requests;                // requests on the target afterwards
    };

    const Case cases[] = {
        {"fitting mapping, an ignored label, an unmapped type skipped",
         [](Json& c) { c["serverFrom"]["serviceDesk"]["requestTypes"]["question"] = "_ignore_"; },
         true,
         0,
         {"Target request type was not found for Issue SRC-2. Skipping this issue."},
         1},
        {"no request type fields: nothing checked, every issue skipped",
         [](Json& c) {
             // With the request type field gone from both sides, even an empty source mapping
             // passes the start checks, unlike the last case. Every issue is then skipped, and the
             // run still ends with status 0.
             c["serverFrom"]["customFields"].erase("requestType");
             c["serverTo"]["customFields"].erase("requestType");
             c["serverFrom"]["serviceDesk"]["requestTypes"] = Json::object();
         },
         true,
         0,
         {"Target request type was not found for Issue SRC-1. Skipping this issue.",
          "Target request type was not found for Issue SRC-2. Skipping this issue."},
         0},
        {"source project not a service desk",
         [](Json&) {},
         false,
         1,
         {"Invalid request types found for one of the projects."},
         0},
        {"a configured type the target lacks",
         [](Json& c) { c["serverTo"]["serviceDesk"]["requestTypes"]["bug"] = "39"; },
         true,
         1,
         {"The Request Types: [39] in the config does not match the existing request types for "
          "Target System project (TGT). Here is what is configured on the project: Help(31), "
          "Plain(32)",
          "Invalid request types found for one of the projects."},
         0},
        {"empty source mapping",
         [](Json& c) { c["serverFrom"]["serviceDesk"]["requestTypes"] = Json::object(); },
         true,
         1,
         {"Request types mapping must not be empty. Please check configuration."},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskOptions options;
        // "software" makes the source project fail the start check for service desk request types.
        options.sourceProjectType = c.sourceIsDesk ? "service_desk" : "software";
        auto run = DeskRun({DeskIssue("SRC-1", "Mapped", "Get IT help"),
                            DeskIssue("SRC-2", "Unmapped", "Ask a question")},
                           {},
                           options);
        ASSERT_TRUE(run->from && run->to);
        // The case is applied after the run has filled the default configuration, so it overrides
        // those defaults.
        c.configure(run->config);
        const testing::RunResult result = run->Push();
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        // Each expected message must appear exactly once.
        for (const std::string& line : c.lines) {
            EXPECT_EQ(LogLines(result, line).size(), 1U) << line << "\n" << result.out;
        }
        EXPECT_EQ(IssueCount(*run->to, "TGT"), c.requests);
    }
}

} // namespace
} // namespace quorvex::pushtest
