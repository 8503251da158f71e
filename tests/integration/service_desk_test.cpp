// Issues pushed into a service desk as customer requests, in whole pushIssues runs of the
// real binary against two jira-sim sites whose projects are service desks: the requests and
// their comments on both sites, the request-type checks at start, the requests sent, and
// the log.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace quorvex::pushtest {
namespace {

// The id of the customer request type field on both sites: deskPatch declares it, and deskRun maps
// each side's requestType to it.
constexpr const char* kRequestTypeField = "customfield_10050";
// The request marker's domain: the last two labels of the source host 127.0.0.1.
constexpr const char* kDomain = "0.1";

// For example, SRC-1 gives "FROM(0.1)(SRC-1)". Tests append it to a summary to find the request
// made for a source key.
std::string marker(const std::string& sourceKey) {
    return std::string("FROM(") + kDomain + ")(" + sourceKey + ")";
}

// Seed patch: the project is a service desk with these request types, and the site has
// the customer request type field and a customer, carol.
Json deskPatch(bool cloud, const std::string& project, const std::string& deskId, Json types) {
    // Only the fields and users of the base seed are kept. The returned object replaces the rest
    // with one service desk project and its desk.
    Json seed = MakeSeed({cloud, project, {}});
    // The sd-customerrequesttype schema is what marks this field as the customer request type
    // field.
    seed["fields"].push_back({{"id", kRequestTypeField},
                              {"name", "Customer Request Type"},
                              {"schema",
                               {{"type", "sd-customerrequesttype"},
                                {"custom", "com.atlassian.servicedesk:vp-origin"}}}});
    // carol has both a user name and an account id, so Server tests name her "carol" and Cloud
    // tests "acc-carol".
    seed["users"].push_back({{"name", "carol"},
                             {"accountId", "acc-carol"},
                             {"displayName", "Carol Customer"},
                             {"password", "carol-secret"}});
    // The single project defaults to type service_desk; deskRun overwrites
    // projects[0].projectTypeKey for the source when asked.
    return {
        {"fields", seed["fields"]},
        {"users", seed["users"]},
        {"projects",
         {{{"key", project}, {"name", project + " project"}, {"projectTypeKey", "service_desk"}}}},
        {"serviceDesks",
         {{{"id", deskId}, {"project", project}, {"requestTypes", std::move(types)}}}}};
}

// All three source types use issue type Task. Only 21 and 22 are mapped in deskRun, so issues of
// type 23, "Ask a question", test the unmapped paths.
const Json kSourceTypes = Json::parse(R"([
    {"id": "21", "name": "Get IT help", "issueType": "Task"},
    {"id": "22", "name": "Report a bug", "issueType": "Task"},
    {"id": "23", "name": "Ask a question", "issueType": "Task"}])");

// Help takes every field the sync sends; Plain has no attachment field.
const Json kTargetTypes = Json::parse(R"([
    {"id": "31", "name": "Help", "issueType": "Task",
     "fields": ["summary", "description", "labels", "priority", "attachment"]},
    {"id": "32", "name": "Plain", "issueType": "Task", "fields": ["summary", "description"]}])");

// A source issue of the request type with that name.
Json deskIssue(const std::string& key,
               const std::string& summary,
               const std::string& requestType,
               const Json& extra = Json::object()) {
    // Key and request type come first, and update then merges extra over them, so an extra "key"
    // or "requestType" would replace these.
    Json fields = {{"key", key}, {"requestType", requestType}};
    fields.update(extra);
    return SeedIssue("Task", summary, fields);
}

// Source SRC (a service desk, id 1, synced like a Jira project) into target TGT (a service
// desk, id 2): help maps 21 to 31, bug 22 to 32; the selection is the whole source project.
struct DeskOptions {
    // Tests pass these options positionally, as {sourceCloud, targetCloud}, leaving the project
    // type at its default.
    bool sourceCloud = false;
    bool targetCloud = false;
    // Any value other than "service_desk" makes the start-up request type check fail with status
    // 1.
    std::string sourceProjectType = "service_desk";
};

std::unique_ptr<PushRun> deskRun(std::vector<Json> sourceIssues,
                                 std::vector<Json> targetIssues = {},
                                 const DeskOptions& options = {}) {
    Json sourcePatch = deskPatch(options.sourceCloud, "SRC", "1", kSourceTypes);
    // The project type is set after deskPatch, which always writes service_desk.
    sourcePatch["projects"][0]["projectTypeKey"] = options.sourceProjectType;
    // The target's ids start elsewhere, so an id taken from the wrong site finds nothing.
    Json targetPatch = deskPatch(options.targetCloud, "TGT", "2", kTargetTypes);
    targetPatch["firstId"] = 50000;
    auto run = std::make_unique<PushRun>(options.sourceCloud,
                                         std::move(sourceIssues),
                                         options.targetCloud,
                                         std::move(targetIssues),
                                         sourcePatch,
                                         targetPatch);
    // If either site did not start, the run comes back without configuration, and callers assert
    // on from and to before use.
    if (!run->from || !run->to) {
        return run;
    }
    Json& from = run->config["serverFrom"];
    Json& to = run->config["serverTo"];
    // The desk ids match the seeded desks "1" and "2". Labels pair the types, so help joins 21 to
    // 31 and bug joins 22 to 32, the Plain type with no attachment field.
    from["serviceDesk"] = {{"id", "1"}, {"requestTypes", {{"help", "21"}, {"bug", "22"}}}};
    from["customFields"]["requestType"] = kRequestTypeField;
    // Treating the target as a service desk makes new issues arrive as customer requests. One test
    // turns this off to get ordinary issues.
    to["isJiraServiceDesk"] = true;
    to["serviceDesk"] = {{"id", "2"}, {"requestTypes", {{"help", "31"}, {"bug", "32"}}}};
    to["customFields"]["requestType"] = kRequestTypeField;
    // The selection covers the whole source in key order, which is why tests can expect SRC-1's
    // request to be TGT-1 and SRC-2's to be TGT-2.
    run->config["pushJQL"] = "project = SRC ORDER BY key ASC";
    return run;
}

// Bodies come in the order the site lists the comments, which the tests index as oldest first.
std::vector<std::string> bodies(const jirasim::Site& site, const std::string& key) {
    std::vector<std::string> out;
    for (const Json& comment : site.Comments(key)) {
        out.push_back(comment["body"]);
    }
    return out;
}

// Whether every body of the comments posted through the service desk resource was public.
bool allPublic(const jirasim::Site& site) {
    // Only POSTs to the request resource whose path ends in /comment are checked. A missing
    // "public" key counts as not public, and with no such calls the result is true.
    for (const auto& call : site.Journal("POST", "/rest/servicedeskapi/request/")) {
        if (call.path.ends_with("/comment")
            && Json::parse(call.body).value("public", false) != true) {
            return false;
        }
    }
    return true;
}

// Counts every call that is not a GET, except those with /search or /properties/ in the path. For
// example, a POST search, a PUT to a property and a POST comment count as 1.
size_t writes(const jirasim::Site& site) {
    size_t n = 0;
    for (const auto& call : site.Journal()) {
        n += call.method != "GET" && call.path.find("/search") == std::string::npos
             && call.path.find("/properties/") == std::string::npos;
    }
    return n;
}

// Comments one way, labels, priorities, the sync-back marker and remote links.
void syncEverything(Json& config) {
    Json& from = config["serverFrom"];
    // One-way comment sync copies issue comments onto the request; two-way is set per test where
    // needed.
    from["syncComments"] = "one-way";
    from["syncOtherSystemFields"] = true;
    from["syncOtherSystemFieldsList"] = {{"labels", true}};
    from["syncPriorities"] = true;
    from["prioritiesFieldMapping"] = {{"fieldTo", "priority"}, {"mapping", {{"2", "1"}}}};
    // The target key is written into the source summary, and a remote link to the request is added
    // on the source.
    from["syncIssueKeyOnSummary"] = true;
    from["createTargetRemoteLink"] = true;
}

// Parameterised over Flavours, each choosing Cloud or Server for the source and for the target.
class ServiceDeskPush : public ::testing::TestWithParam<Flavours> {};

TEST_P(ServiceDeskPush, NewRequestCarriesTheIssueThenASecondRunAddsNothing) {
    const Flavours f = GetParam();
    // The summary's leading spaces are dropped on the request; the expected summary below keeps
    // one space before the marker.
    auto run =
        deskRun({deskIssue("SRC-1",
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
    syncEverything(run->config);

    const testing::RunResult first = run->Push();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string summary = "Printer broken " + marker("SRC-1");
    ASSERT_EQ(KeysWithSummary(*run->to, "TGT", summary), std::vector<std::string>{"TGT-1"});
    // The field value nests the chosen type under requestType.id, and 31 is the target's Help.
    EXPECT_EQ(Field(*run->to, "TGT-1", kRequestTypeField)["requestType"]["id"], "31");
    const std::string shotID = run->from->Attachments("SRC-1").at(0)["id"];
    // The description's image reference now names the copied attachment, with a "|" added before
    // the closing "!".
    EXPECT_EQ(Field(*run->to, "TGT-1", "description"),
              "See ![External-Attachment-ID-" + shotID + "] shot.png|! please");
    EXPECT_EQ(Field(*run->to, "TGT-1", "labels"), Json({"hw"}));
    // The priority mapping set by syncEverything makes the source's High arrive as Highest.
    EXPECT_EQ(Field(*run->to, "TGT-1", "priority")["name"], "Highest");
    const auto onRequest = bodies(*run->to, "TGT-1");
    ASSERT_EQ(onRequest.size(), 2U);
    const std::string commentID = run->from->Comments("SRC-1").at(0)["id"];
    // Cloud sites name no author.
    EXPECT_EQ(onRequest[0],
              "commented by " + std::string(f.fromCloud ? "" : "carol")
                  + " - 05/Mar/24 1:07 PM [External-Comment-ID-" + commentID
                  + "] Last Update -  05/Mar/24 1:07:09 PM \n\n first");
    // The priority step adds its own note to the request, recording the issue's initial priority.
    EXPECT_EQ(onRequest[1], "[Change-Priority-To-2] \n SRC-1 initial Priority is High");
    EXPECT_TRUE(allPublic(*run->to));
    // Sync-back wrote the new request's key into the source summary in the RAZido(...) form.
    EXPECT_NE(Field(*run->from, "SRC-1", "summary").get<std::string>().find("RAZido(TGT-1)"),
              std::string::npos);
    const auto links = run->from->RemoteLinks("SRC-1");
    ASSERT_EQ(links.size(), 1U);
    // The link points at the request in the customer portal of desk 2.
    const std::string web = run->to->BaseURL() + "/servicedesk/customer/portal/2/TGT-1";
    EXPECT_EQ(links[0]["object"]["url"], web);
    const std::string requestID = (*run->to->Issue("TGT-1"))["id"];
    // The title is the key, then, in brackets, the portal URL, a dash and the request's internal
    // id.
    EXPECT_EQ(links[0]["object"]["title"], "TGT-1 [" + web + "-" + requestID + "]");
    EXPECT_EQ(
        LogLines(first, " ********** Pushing new Request based on Issue SRC-1 ********** ").size(),
        1U);

    // Clearing both journals makes the write counts below cover only the second run.
    run->from->ClearJournal();
    run->to->ClearJournal();
    const testing::RunResult second = run->Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(IssueCount(*run->to, "TGT"), 1U);
    // Searches and property calls do not count as writes, so zero means nothing was created,
    // commented or linked on either site.
    EXPECT_EQ(writes(*run->to), 0U) << "nothing created, commented or moved on the target";
    EXPECT_EQ(writes(*run->from), 0U);
    EXPECT_EQ(bodies(*run->to, "TGT-1"), onRequest);
    EXPECT_EQ(run->from->RemoteLinks("SRC-1").size(), 1U);
    // The existing request is found through its marker on the second run, and this is logged once.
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

// The same scenario runs once with Server sites and once with Cloud sites, each pass on fresh
// sites.
TEST(ServiceDesk, CommentsTravelBothWaysOnceWithThumbnailsMatched) {
    for (const bool cloud : {false, true}) {
        SCOPED_TRACE(cloud ? "Cloud" : "Server");
        // Customers are named by account id on Cloud and by user name on Server.
        const std::string carol = cloud ? "acc-carol" : "carol";
        // One source issue with a High priority and one comment by carol, both sites of the same
        // flavour.
        auto run = deskRun({deskIssue("SRC-1",
                                      "Printer",
                                      "Get IT help",
                                      {{"priority", "High"},
                                       {"comments", {{{"author", carol}, {"body", "first"}}}}})},
                           {},
                           {cloud, cloud});
        ASSERT_TRUE(run->from && run->to);
        Json& from = run->config["serverFrom"];
        // Two-way comments let the request's new comments return to the issue, and priority sync
        // adds a note of its own to the request.
        from["syncComments"] = "two-way";
        from["syncAttachments"] = true;
        from["syncPriorities"] = true;
        const testing::RunResult first = run->Push();
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        // The first run leaves two comments on the request, carol's copy and the priority note,
        // which are kept to compare against later.
        const auto onRequest = bodies(*run->to, "TGT-1");
        ASSERT_EQ(onRequest.size(), 2U);

        // The customer answers with a screenshot; the request shows a file this tool
        // attached; the source side asks again and edits its first comment.
        const std::string shotID = *run->to->AddAttachment("TGT-1", "screen.png", "png", carol);
        // screen.png has a copy on the issue, added below, and other.png has none, so only the
        // first reference should be rewritten.
        const std::string look = "Look: !screen.png|thumbnail!\nand !other.png|thumbnail!";
        ASSERT_TRUE(run->to->AddComment("TGT-1", look, carol));
        ASSERT_TRUE(run->to->AddComment("TGT-1", "Still broken", carol));
        // A comment pointing at a file this tool attached. It must not travel back to the issue.
        ASSERT_TRUE(run->to->AddComment("TGT-1", "[^[External-Attachment-ID-99] a.log]"));
        // Where the copy of the screenshot on the issue is.
        ASSERT_TRUE(run->from->AddAttachment(
            "SRC-1", "[External-Attachment-To-ID-" + shotID + "] screen.png", "png"));
        // The issue's new comment should reach the request as its sixth comment, after the two
        // from the first run and the three added above.
        ASSERT_TRUE(run->from->AddComment("SRC-1", "Any news?", carol));
        const std::string firstID = run->from->Comments("SRC-1").at(0)["id"];
        // Editing the issue's first comment checks that its copy on the request is left alone.
        ASSERT_TRUE(run->from->EditComment("SRC-1", firstID, "first, edited"));

        // Clearing the source journal makes the lookup count cover only the second run.
        run->from->ClearJournal();
        const testing::RunResult second = run->Push();
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        // The thumbnails are matched against the issue as it is now, read once.
        size_t lookups = 0;
        for (const auto& call : run->from->Journal("POST", "/search")) {
            // Only searches whose body names an issue key are counted. The escaped quote matches
            // the key inside the JSON-encoded query.
            lookups += call.body.find("issuekey = \\\"") != std::string::npos;
        }
        // One key lookup serves the whole run, however many thumbnails there are.
        EXPECT_EQ(lookups, 1U);
        const auto onIssue = bodies(*run->from, "SRC-1");
        // The issue ends with its own two comments plus the copies of the look comment and "Still
        // broken".
        ASSERT_EQ(onIssue.size(), 4U);
        // Comments copied back carry an External-Comment-To-ID marker ahead of the " \n\n "
        // separator.
        EXPECT_NE(onIssue[2].find("[External-Comment-To-ID-"), std::string::npos);
        // Only screen.png is renamed to its copy on the issue; other.png has none and is kept as
        // written.
        EXPECT_TRUE(onIssue[2].ends_with(" \n\n Look: ![External-Attachment-To-ID-" + shotID
                                         + "] screen.png|thumbnail!\nand !other.png|thumbnail!"))
            << onIssue[2];
        EXPECT_TRUE(onIssue[3].ends_with(" \n\n Still broken")) << onIssue[3];
        const auto request = bodies(*run->to, "TGT-1");
        ASSERT_EQ(request.size(), 6U);
        // Index 0 is the first run's copy of "first", unchanged by the edit on the issue.
        EXPECT_EQ(request[0], onRequest[0]) << "copies on the request are never edited";
        EXPECT_TRUE(request[5].ends_with(" \n\n Any news?")) << request[5];
        // Every comment posted through the request resource must be public.
        EXPECT_TRUE(allPublic(*run->to));

        // A third run with nothing new on either site.
        run->from->ClearJournal();
        run->to->ClearJournal();
        const testing::RunResult third = run->Push();
        ASSERT_EQ(third.status, 0) << third.out << third.err;
        // Zero writes shows that comments copied either way are recognised and not posted again.
        EXPECT_EQ(writes(*run->from), 0U);
        EXPECT_EQ(writes(*run->to), 0U);
    }
}

using Files = std::map<std::string, std::string>; // file name to content

// Maps file name to content, with "?" for unreadable content. Files sharing a name collapse into
// one entry, and the later one wins.
Files filesOf(const jirasim::Site& site, const std::string& key) {
    Files files;
    for (const Json& a : site.Attachments(key)) {
        files[a["filename"]] = site.AttachmentContent(a["id"].get<std::string>()).value_or("?");
    }
    return files;
}

// Returns the id of the first file on key with this exact name. When none matches, it records a
// non-fatal failure and returns an empty string.
std::string fileID(const jirasim::Site& site, const std::string& key, const std::string& name) {
    for (const Json& a : site.Attachments(key)) {
        if (a["filename"] == name) {
            return a["id"];
        }
    }
    ADD_FAILURE() << "no file " << name << " on " << key;
    return {};
}

// Requests that moved files: temporary uploads and attaches on the target, portal downloads
// from it, and uploads to the source.
size_t fileTraffic(const jirasim::Site& from, const jirasim::Site& to) {
    // A sum of zero means the run moved no file in either direction.
    return to.Journal("POST", "/attachTemporaryFile").size()
           + to.Journal("POST", "/attachment").size() + to.Journal("GET", "/customershim/").size()
           + from.Journal("POST", "/attachments").size();
}

// Two-way on Server brings the customer's file back to the issue; one-way on Cloud must not.
TEST(ServiceDesk, AttachmentsTravelBetweenTheIssueAndItsRequest) {
    struct Case {
        const char* name;
        const char* setting;
        bool cloud;
        bool backToIssue; // the customer's file comes back
    } cases[] = {
        {"two-way on Server", "two-way", false, true},
        {"one-way on Cloud", "one-way", true, false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both issues carry the same two files. SRC-2 is of type "Report a bug", which maps to
        // Plain, a type with no attachment field.
        const Json files = {{{"filename", "shot.png"}, {"content", "\x89PNG"}},
                            {{"filename", "app.log"}, {"content", "line\n"}}};
        auto run = deskRun({deskIssue("SRC-1", "Printer", "Get IT help", {{"attachments", files}}),
                            deskIssue("SRC-2", "Bug", "Report a bug", {{"attachments", files}})},
                           {},
                           {c.cloud, c.cloud});
        ASSERT_TRUE(run->from && run->to);
        run->config["serverFrom"]["syncAttachments"] = c.setting;
        jirasim::Site& from = *run->from;
        jirasim::Site& to = *run->to;

        // New requests get every file, whatever their request type takes.
        const testing::RunResult first = run->Push();
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        // Ids are taken from the source after the run, since the copies on the request are named
        // after them.
        const std::string shot = fileID(from, "SRC-1", "shot.png");
        const std::string log = fileID(from, "SRC-1", "app.log");
        // A copy is named External-Attachment-ID plus the source id, then the original name, and
        // its content must match byte for byte.
        const Files copied = {{"[External-Attachment-ID-" + shot + "] shot.png", "\x89PNG"},
                              {"[External-Attachment-ID-" + log + "] app.log", "line\n"}};
        // Key order in the selection makes SRC-1's request TGT-1 and SRC-2's request TGT-2.
        EXPECT_EQ(filesOf(to, "TGT-1"), copied);
        // SRC-2's request gets both files at creation, even though Plain has no attachment field.
        EXPECT_EQ(filesOf(to, "TGT-2").size(), 2U);
        // Every body posted through the service desk request resource must say public.
        for (const auto& call : to.Journal("POST", "/rest/servicedeskapi/request/")) {
            EXPECT_EQ(Json::parse(call.body)["public"], true) << call.path;
        }
        // Four temporary uploads to desk 2: two files for each of the two requests. The creation
        // line is logged once per request.
        EXPECT_EQ(to.Journal("POST", "/servicedesk/2/attachTemporaryFile").size(), 4U);
        EXPECT_EQ(LogLines(first, "Creating Temporary Attachments").size(), 2U);
        // The source issue still holds only its own two files after the first run.
        EXPECT_EQ(filesOf(from, "SRC-1").size(), 2U) << "the request's copies stay there";

        from.ClearJournal();
        to.ClearJournal();
        const testing::RunResult second = run->Push();
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        // Existing copies are recognised by name, so nothing moves on the second run.
        EXPECT_EQ(fileTraffic(from, to), 0U) << "a second run copies nothing";
        // The already-exists line for shot.png appears once, because SRC-2's files have their own
        // ids and so log different names.
        EXPECT_EQ(
            LogLines(second,
                     "attachment already exists: [External-Attachment-ID-" + shot + "] shot.png")
                .size(),
            1U);
        EXPECT_EQ(filesOf(from, "SRC-1").size(), 2U);

        // The customer adds a file; the issue gets a new one, so does the issue whose request
        // type takes no attachments.
        const std::string screen =
            *to.AddAttachment("TGT-1", "screen.png", "customer", c.cloud ? "acc-carol" : "carol");
        // Both issues get late.txt, but only TGT-1's type has somewhere to put it.
        ASSERT_TRUE(from.AddAttachment("SRC-1", "late.txt", "late"));
        ASSERT_TRUE(from.AddAttachment("SRC-2", "late.txt", "late"));
        from.ClearJournal();
        to.ClearJournal();
        const testing::RunResult third = run->Push();
        ASSERT_EQ(third.status, 0) << third.out << third.err;
        const std::string late = fileID(from, "SRC-1", "late.txt");
        EXPECT_EQ(filesOf(to, "TGT-1").count("[External-Attachment-ID-" + late + "] late.txt"), 1U);
        // TGT-1 now holds four files: the two first copies, the customer's screen.png and the copy
        // of late.txt.
        EXPECT_EQ(filesOf(to, "TGT-1").size(), 4U);
        // TGT-2 keeps its two files. Its late.txt is skipped, and the skip is logged once.
        EXPECT_EQ(filesOf(to, "TGT-2").size(), 2U);
        EXPECT_EQ(
            LogLines(third, "attachment field does not exist. skipping attachment sync").size(),
            1U);
        const Files onIssue = filesOf(from, "SRC-1");
        // screen.png returns as External-Attachment-To-ID plus the request-side id, and only with
        // two-way sync.
        EXPECT_EQ(onIssue.count("[External-Attachment-To-ID-" + screen + "] screen.png"),
                  c.backToIssue ? 1U : 0U);
        // With two-way the issue holds four files: two originals, late.txt and the returned
        // screen.png. With one-way it holds three.
        EXPECT_EQ(onIssue.size(), c.backToIssue ? 4U : 3U) << "copies are not copied back";
        if (c.backToIssue) {
            EXPECT_EQ(onIssue.at("[External-Attachment-To-ID-" + screen + "] screen.png"),
                      "customer");
            // The customer's file is fetched once, through the customer portal path.
            EXPECT_EQ(to.Journal("GET", "/customershim/secure/attachment/" + screen + "/").size(),
                      1U)
                << "downloaded through the customer portal";
        }

        from.ClearJournal();
        to.ClearJournal();
        const testing::RunResult fourth = run->Push();
        ASSERT_EQ(fourth.status, 0) << fourth.out << fourth.err;
        EXPECT_EQ(fileTraffic(from, to), 0U);
        // TGT-1 lacks no file, so its request type, id 31, is never fetched.
        EXPECT_TRUE(to.Journal("GET", "/requesttype/31/").empty())
            << "nothing missing, no request type read";
        // SRC-2's late.txt still has nowhere to go, so the skip is logged on every run.
        EXPECT_EQ(
            LogLines(fourth, "attachment field does not exist. skipping attachment sync").size(),
            1U)
            << "the file the request type takes no place for is still missing";
    }
}

// A refused attach step is logged and not retried; the run says it failed and the next run
// sends the file again.
TEST(ServiceDesk, RefusedAttachIsLoggedAndSentAgainNextRun) {
    // One issue with one small file, pushed with default site flavours.
    auto run = deskRun({deskIssue("SRC-1",
                                  "Printer",
                                  "Get IT help",
                                  {{"attachments", {{{"filename", "a.txt"}, {"content", "A"}}}}})});
    ASSERT_TRUE(run->from && run->to);
    run->config["serverFrom"]["syncAttachments"] = "one-way";
    // The fault answers 400 with this body to any POST attaching a file to a request, whatever the
    // key.
    jirasim::Fault refuse;
    refuse.method = "POST";
    refuse.pathPattern = "/request/[^/]+/attachment$";
    refuse.status = 400;
    refuse.body = R"({"errorMessage":"The attachment is too large."})";
    run->to->AddFault(refuse);

    // Exit status 1 marks a run in which some issue failed.
    const testing::RunResult first = run->Push();
    ASSERT_EQ(first.status, 1) << first.out << first.err;
    // The issue counts as failed rather than created because its attach step failed.
    EXPECT_EQ(LogLines(first, "Push finished: 0 issues created, 0 updated, 0 skipped, 1 failed")
                  .size(),
              1U)
        << first.out;
    EXPECT_TRUE(run->to->Attachments("TGT-1").empty());
    // A single attach POST shows the refusal was not retried within the run.
    EXPECT_EQ(run->to->Journal("POST", "/attachment").size(), 1U) << "not retried";
    // The server's error body is logged verbatim.
    EXPECT_EQ(LogLines(first,
                       "Failed to post attachment to request, server response: "
                       R"({"errorMessage":"The attachment is too large."})")
                  .size(),
              1U)
        << first.out;
    EXPECT_EQ(LogLines(first, "failed to post attachment to request: ").size(), 1U);

    // The second run sends the file again, and it lands with its normal copy name and content.
    const testing::RunResult second = run->Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    const std::string id = fileID(*run->from, "SRC-1", "a.txt");
    EXPECT_EQ(filesOf(*run->to, "TGT-1"),
              (Files{{"[External-Attachment-ID-" + id + "] a.txt", "A"}}));
}

// SRC-1 has a mapped type and SRC-2 an unmapped one.
TEST(ServiceDesk, OrdinaryIssueInAServiceDeskProjectGetsTheMappedRequestType) {
    auto run = deskRun({deskIssue("SRC-1", "Mapped", "Get IT help"),
                        deskIssue("SRC-2", "Unmapped", "Ask a question")});
    ASSERT_TRUE(run->from && run->to);
    // Issues are created as ordinary issues; request types are then named by name.
    run->config["serverTo"]["isJiraServiceDesk"] = false;
    // The mappings hold type names here: "Get IT help" is paired with Help, whose id is 31.
    run->config["serverFrom"]["serviceDesk"]["requestTypes"] = {{"help", "Get IT help"}};
    run->config["serverTo"]["serviceDesk"]["requestTypes"] = {{"help", "Help"}};
    // Without pushJQL the run picks its own selection, and the summaries below end in " (SRC-1)"
    // rather than the FROM marker.
    run->config.erase("pushJQL");
    const testing::RunResult result = run->Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto mapped = KeysWithSummary(*run->to, "TGT", "Mapped (SRC-1)");
    ASSERT_EQ(mapped.size(), 1U);
    EXPECT_EQ(Field(*run->to, mapped[0], kRequestTypeField)["requestType"]["id"], "31");
    const auto unmapped = KeysWithSummary(*run->to, "TGT", "Unmapped (SRC-2)");
    ASSERT_EQ(unmapped.size(), 1U);
    // SRC-2's type is unmapped, so its issue is created with a null request type field, and this
    // is logged once.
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
    // Every source issue has the same shape, so each costs the same number of requests.
    std::vector<Json> source;
    for (int n = 1; n <= issues; ++n) {
        source.push_back(deskIssue("SRC-" + std::to_string(n),
                                   "Issue " + std::to_string(n),
                                   "Get IT help",
                                   {{"priority", "High"},
                                    {"labels", {"hw"}},
                                    {"attachments", {{{"filename", "a.txt"}, {"content", "a"}}}},
                                    {"comments", {{{"author", "carol"}, {"body", "hello"}}}}}));
    }
    auto run = deskRun(source);
    // Zero counts would pass the bounds, so ADD_FAILURE marks the test failed.
    if (!run->from || !run->to) {
        ADD_FAILURE() << "sites did not start";
        return {};
    }
    syncEverything(run->config);
    // One-way attachment sync sends each issue's file to its new request.
    run->config["serverFrom"]["syncAttachments"] = "one-way";
    std::pair<size_t, size_t> counts;
    // The first pass creates the requests and the second finds nothing changed. Each pass clears
    // both journals, so its count is every call both sites received in that run.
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
    // Fixed per-run costs cancel in the difference, and halving it gives one issue's cost. For
    // example, 54 calls for three issues and 30 for one gives 12.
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
    // The bounds are the eleven calls listed for a new request and the four for an unchanged one,
    // each plus one for the driver's read.
    EXPECT_LE(perUnchanged, 1U + 4U);
}

// TGT-1 already belongs to SRC-10, so SRC-1 must get TGT-2, and TGT-1 must keep its summary.
TEST(ServiceDesk, RequestOfALongerKeyIsNotTakenForTheIssues) {
    // The text search for SRC-1's marker also answers the request made for SRC-10.
    auto run = deskRun({deskIssue("SRC-1", "Short key", "Get IT help")},
                       {SeedIssue("Task",
                                  "Longer key " + marker("SRC-10"),
                                  {{"key", "TGT-1"}, {"requestType", "Help"}})});
    ASSERT_TRUE(run->from && run->to);
    const testing::RunResult result = run->Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(KeysWithSummary(*run->to, "TGT", "Short key " + marker("SRC-1")),
              std::vector<std::string>{"TGT-2"});
    EXPECT_EQ(Field(*run->to, "TGT-1", "summary"), "Longer key " + marker("SRC-10"));
    // No "Request already exists" line shows that TGT-1 was never taken for SRC-1.
    EXPECT_TRUE(LogLines(result, "Request already exists").empty());
}

// Each case changes the configuration, runs once, and checks the status, the logged lines and the
// number of requests left on the target.
TEST(ServiceDesk, RequestTypeChecksAtStartAndPerIssue) {
    struct Case {
        const char* name;
        std::function<void(Json& config)> configure;
        bool sourceIsDesk;
        int status;
        std::vector<std::string> lines; // messages the run logs
        size_t requests;                // requests on the target afterwards
    };

    // In the first case, "question" is mapped to _ignore_, yet SRC-2 is still skipped at the
    // per-issue step because the target has no matching type.
    const Case cases[] = {
        {"fitting mapping, an ignored label, an unmapped type skipped",
         [](Json& c) { c["serverFrom"]["serviceDesk"]["requestTypes"]["question"] = "_ignore_"; },
         true,
         0,
         {"Target request type was not found for Issue SRC-2. Skipping this issue."},
         1},
        {"no request type fields: nothing checked, every issue skipped",
         [](Json& c) {
             // With the field gone from both sides, the empty mapping passes the start checks,
             // unlike the last case, and every issue is then skipped.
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
        // "software" makes the source project fail the start-up check for request types.
        options.sourceProjectType = c.sourceIsDesk ? "service_desk" : "software";
        auto run = deskRun({deskIssue("SRC-1", "Mapped", "Get IT help"),
                            deskIssue("SRC-2", "Unmapped", "Ask a question")},
                           {},
                           options);
        ASSERT_TRUE(run->from && run->to);
        // The case is applied after deskRun has filled the defaults, so it overrides them.
        c.configure(run->config);
        const testing::RunResult result = run->Push();
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        // Each expected message must appear exactly once.
        for (const std::string& line : c.lines) {
            EXPECT_EQ(LogLines(result, line).size(), 1U) << line << "\n" << result.out;
        }
        // The count shows how many requests were created before or despite any failure.
        EXPECT_EQ(IssueCount(*run->to, "TGT"), c.requests);
    }
}

} // namespace
} // namespace quorvex::pushtest
