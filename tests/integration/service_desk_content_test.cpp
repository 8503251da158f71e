// The comments and attachments of issues pushed into a service desk, in whole pushIssues
// runs of the real binary: both ways between an issue and its request, once, with thumbnails
// and files matched.
#include "support/service_desk_run.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorvex::pushtest {
namespace {

TEST(ServiceDesk, CommentsTravelBothWaysOnceWithThumbnailsMatched) {
    for (const bool cloud : {false, true}) {
        SCOPED_TRACE(cloud ? "Cloud" : "Server");
        // Customers are named by account id on Cloud sites and by user name on Server sites, so
        // carol's identity has to follow the flavour of the pass.
        const std::string carol = cloud ? "acc-carol" : "carol";
        // One source issue of type "Get IT help" with a High priority and one comment by carol;
        // the third argument gives the source and target sites the same flavour.
        auto run = DeskRun({DeskIssue("SRC-1",
                                      "Printer",
                                      "Get IT help",
                                      {{"priority", "High"},
                                       {"comments", {{{"author", carol}, {"body", "first"}}}}})},
                           {},
                           {cloud, cloud});
        // Every later step dereferences both sites, so the pass stops here if either simulated
        // site failed to start.
        ASSERT_TRUE(run->from && run->to);
        Json& from = run->config["serverFrom"];
        // Two-way comment sync lets the request's new comments travel back to the issue, and
        // priority sync adds its own comment to the request.
        from["syncComments"] = "two-way";
        from["syncAttachments"] = true;
        from["syncPriorities"] = true;
        const testing::RunResult first = run->Push();
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        // The first run leaves two comments on the request: the copy of carol's comment and the
        // priority step's note. They are kept so that later checks can show the copies are not
        // rewritten.
        const auto onRequest = CommentBodies(*run->to, "TGT-1");
        ASSERT_EQ(onRequest.size(), 2U);

        // The customer answers with a screenshot; the request shows a file this tool
        // attached; the source side asks again and edits its first comment.
        const std::string shotID = *run->to->AddAttachment("TGT-1", "screen.png", "png", carol);
        // Two thumbnail references. screen.png has a copy on the issue, added below with the
        // External-Attachment-To-ID prefix, and other.png has none, so only the first reference
        // can be rewritten.
        const std::string look = "Look: !screen.png|thumbnail!\nand !other.png|thumbnail!";
        ASSERT_TRUE(run->to->AddComment("TGT-1", look, carol));
        ASSERT_TRUE(run->to->AddComment("TGT-1", "Still broken", carol));
        // A comment with no author that points at a file this tool attached. It must not travel
        // back: of the request's new comments, only the look comment and "Still broken" reach the
        // issue.
        ASSERT_TRUE(run->to->AddComment("TGT-1", "[^[External-Attachment-ID-99] a.log]"));
        // Where the copy of the screenshot on the issue is.
        ASSERT_TRUE(run->from->AddAttachment(
            "SRC-1", "[External-Attachment-To-ID-" + shotID + "] screen.png", "png"));
        // This new issue comment must become the request's sixth comment, after the two from the
        // first run and the three added just above.
        ASSERT_TRUE(run->from->AddComment("SRC-1", "Any news?", carol));
        // Editing the issue's first comment checks that its copy, already on the request, stays as
        // it was.
        const std::string firstID = run->from->Comments("SRC-1").at(0)["id"];
        ASSERT_TRUE(run->from->EditComment("SRC-1", firstID, "first, edited"));

        // Clearing the source journal makes the search count below cover only the second run.
        run->from->ClearJournal();
        const testing::RunResult second = run->Push();
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        // The thumbnails are matched against the issue as it is now, read once.
        size_t lookups = 0;
        // Only searches whose body names an issue key are counted. The backslash-escaped quote
        // matches the key as it appears inside the JSON-encoded query.
        for (const auto& call : run->from->Journal("POST", "/search")) {
            lookups += call.body.find("issuekey = \\\"") != std::string::npos;
        }
        // A single key lookup serves the whole run, however many thumbnails the copied comments
        // hold.
        EXPECT_EQ(lookups, 1U);
        const auto onIssue = CommentBodies(*run->from, "SRC-1");
        ASSERT_EQ(onIssue.size(), 4U);
        // Comments copied back to the issue carry an External-Comment-To-ID marker ahead of the "
        // \n\n " separator and the customer's text.
        EXPECT_NE(onIssue[2].find("[External-Comment-To-ID-"), std::string::npos);
        // Only screen.png is renamed to its copy on the issue; other.png has no copy there and is
        // left as written.
        EXPECT_TRUE(onIssue[2].ends_with(" \n\n Look: ![External-Attachment-To-ID-" + shotID
                                         + "] screen.png|thumbnail!\nand !other.png|thumbnail!"))
            << onIssue[2];
        EXPECT_TRUE(onIssue[3].ends_with(" \n\n Still broken")) << onIssue[3];
        const auto request = CommentBodies(*run->to, "TGT-1");
        ASSERT_EQ(request.size(), 6U);
        // Index 0 is the copy of "first" made in the first run, unchanged even though the issue
        // now reads "first, edited".
        EXPECT_EQ(request[0], onRequest[0]) << "copies on the request are never edited";
        EXPECT_TRUE(request[5].ends_with(" \n\n Any news?")) << request[5];
        // Every comment posted through the service desk request resource must be marked public.
        EXPECT_TRUE(AllCommentsPublic(*run->to));

        // A third run with nothing new on either site.
        run->from->ClearJournal();
        run->to->ClearJournal();
        const testing::RunResult third = run->Push();
        ASSERT_EQ(third.status, 0) << third.out << third.err;
        // Zero writes on both sides shows that comments already copied in either direction are
        // recognised and not posted again.
        EXPECT_EQ(Writes(*run->from), 0U);
        EXPECT_EQ(Writes(*run->to), 0U);
    }
}

using Files = std::map<std::string, std::string>; // file name to content

// Maps each attachment's file name to its content. Unreadable content becomes "?", so the file
// still shows up but fails any comparison. Two files with the same name collapse into one entry,
// and the later one wins.
Files filesOf(const jirasim::Site& site, const std::string& key) {
    Files files;
    for (const Json& a : site.Attachments(key)) {
        files[a["filename"]] = site.AttachmentContent(a["id"].get<std::string>()).value_or("?");
    }
    return files;
}

// Returns the id of the first attachment on key with exactly this file name. When none matches, it
// records a non-fatal failure and returns an empty string, which matches nothing later.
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

// The two-way Server case brings the customer's file back to the issue; the one-way Cloud case
// must not.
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
        // Both issues carry the same two files. SRC-2's request type is the one the later log line
        // reports as having no attachment field.
        const Json files = {{{"filename", "shot.png"}, {"content", "\x89PNG"}},
                            {{"filename", "app.log"}, {"content", "line\n"}}};
        auto run = DeskRun({DeskIssue("SRC-1", "Printer", "Get IT help", {{"attachments", files}}),
                            DeskIssue("SRC-2", "Bug", "Report a bug", {{"attachments", files}})},
                           {},
                           {c.cloud, c.cloud});
        ASSERT_TRUE(run->from && run->to);
        run->config["serverFrom"]["syncAttachments"] = c.setting;
        jirasim::Site& from = *run->from;
        jirasim::Site& to = *run->to;

        // New requests get every file, whatever their request type takes.
        const testing::RunResult first = run->Push();
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        // Requests are found through their summary marker, so the checks do not depend on the
        // order in which the requests were created.
        const auto printer = KeysWithSummary(to, "TGT", "Printer " + Marker("SRC-1"));
        const auto bug = KeysWithSummary(to, "TGT", "Bug " + Marker("SRC-2"));
        ASSERT_EQ(printer.size(), 1U);
        ASSERT_EQ(bug.size(), 1U);
        const std::string shot = fileID(from, "SRC-1", "shot.png");
        const std::string log = fileID(from, "SRC-1", "app.log");
        // A copy is named External-Attachment-ID plus the source attachment id, then the original
        // name, and its content must match byte for byte.
        const Files copied = {{"[External-Attachment-ID-" + shot + "] shot.png", "\x89PNG"},
                              {"[External-Attachment-ID-" + log + "] app.log", "line\n"}};
        EXPECT_EQ(filesOf(to, printer[0]), copied);
        // SRC-2's request also gets both files when it is created, even though its request type
        // takes no attachments.
        EXPECT_EQ(filesOf(to, bug[0]).size(), 2U);
        for (const auto& call : to.Journal("POST", "/rest/servicedeskapi/request/")) {
            EXPECT_EQ(Json::parse(call.body)["public"], true) << call.path;
        }
        // Four temporary uploads: two files for each of the two new requests. The log line below
        // appears once per request.
        EXPECT_EQ(to.Journal("POST", "/servicedesk/2/attachTemporaryFile").size(), 4U);
        EXPECT_EQ(LogLines(first, "Creating Temporary Attachments").size(), 2U);
        EXPECT_EQ(filesOf(from, "SRC-1").size(), 2U) << "the request's copies stay there";

        from.ClearJournal();
        to.ClearJournal();
        const testing::RunResult second = run->Push();
        ASSERT_EQ(second.status, 0) << second.out << second.err;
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
        const std::string screen = *to.AddAttachment(
            printer[0], "screen.png", "customer", c.cloud ? "acc-carol" : "carol");
        // Both issues get late.txt, but only SRC-1's request can take it.
        ASSERT_TRUE(from.AddAttachment("SRC-1", "late.txt", "late"));
        ASSERT_TRUE(from.AddAttachment("SRC-2", "late.txt", "late"));
        from.ClearJournal();
        to.ClearJournal();
        const testing::RunResult third = run->Push();
        ASSERT_EQ(third.status, 0) << third.out << third.err;
        const std::string late = fileID(from, "SRC-1", "late.txt");
        EXPECT_EQ(filesOf(to, printer[0]).count("[External-Attachment-ID-" + late + "] late.txt"),
                  1U);
        // The printer request now holds four files: the two first copies, the customer's
        // screen.png and the copy of late.txt.
        EXPECT_EQ(filesOf(to, printer[0]).size(), 4U);
        // SRC-2's request keeps its two files. Its late.txt is skipped, and the skip is logged
        // once.
        EXPECT_EQ(filesOf(to, bug[0]).size(), 2U);
        EXPECT_EQ(
            LogLines(third, "attachment field does not exist. skipping attachment sync").size(),
            1U);
        const Files onIssue = filesOf(from, "SRC-1");
        // screen.png comes back as External-Attachment-To-ID plus the request-side id, and only
        // with two-way sync.
        EXPECT_EQ(onIssue.count("[External-Attachment-To-ID-" + screen + "] screen.png"),
                  c.backToIssue ? 1U : 0U);
        // With two-way sync the issue holds four files: two originals, late.txt and the returned
        // screen.png. With one-way it holds three.
        EXPECT_EQ(onIssue.size(), c.backToIssue ? 4U : 3U) << "copies are not copied back";
        if (c.backToIssue) {
            EXPECT_EQ(onIssue.at("[External-Attachment-To-ID-" + screen + "] screen.png"),
                      "customer");
            // The customer's file is fetched once, through the customer portal path on the target.
            EXPECT_EQ(to.Journal("GET", "/customershim/secure/attachment/" + screen + "/").size(),
                      1U)
                << "downloaded through the customer portal";
        }

        from.ClearJournal();
        to.ClearJournal();
        const testing::RunResult fourth = run->Push();
        ASSERT_EQ(fourth.status, 0) << fourth.out << fourth.err;
        EXPECT_EQ(fileTraffic(from, to), 0U);
        // The printer request lacks no file, so its request type, id 31, is never fetched in this
        // run.
        EXPECT_TRUE(to.Journal("GET", "/requesttype/31/").empty())
            << "nothing missing, no request type read";
        // SRC-2's late.txt still has nowhere to go on its request, so the skip is logged again on
        // every run.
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
    auto run = DeskRun({DeskIssue("SRC-1",
                                  "Printer",
                                  "Get IT help",
                                  {{"attachments", {{{"filename", "a.txt"}, {"content", "A"}}}}})});
    ASSERT_TRUE(run->from && run->to);
    run->config["serverFrom"]["syncAttachments"] = "one-way";
    // The fault makes the target answer 400 with this body to any POST that attaches a file to a
    // request, whatever the request key.
    jirasim::Fault refuse;
    refuse.method = "POST";
    refuse.pathPattern = "/request/[^/]+/attachment$";
    refuse.status = 400;
    refuse.body = R"({"errorMessage":"The attachment is too large."})";
    run->to->AddFault(refuse);

    const testing::RunResult first = run->Push();
    // Exit status 1 marks a run in which some issue failed.
    ASSERT_EQ(first.status, 1) << first.out << first.err;
    // The issue counts as failed rather than created because its attach step failed.
    EXPECT_EQ(
        LogLines(first,
                 "Push finished: 0 issues created, 0 updated, 0 unchanged, 0 skipped, 1 failed")
            .size(),
        1U)
        << first.out;
    EXPECT_TRUE(run->to->Attachments("TGT-1").empty());
    // Exactly one attach POST shows the refusal was not retried within the run.
    EXPECT_EQ(run->to->Journal("POST", "/attachment").size(), 1U) << "not retried";
    // The server's error body is copied into the log verbatim.
    EXPECT_EQ(LogLines(first,
                       "Failed to post attachment to request, server response: "
                       R"({"errorMessage":"The attachment is too large."})")
                  .size(),
              1U)
        << first.out;
    EXPECT_EQ(LogLines(first, "failed to post attachment to request: ").size(), 1U);

    // The second run sends the file again, and it arrives with its normal copy name and content.
    const testing::RunResult second = run->Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    const std::string id = fileID(*run->from, "SRC-1", "a.txt");
    EXPECT_EQ(filesOf(*run->to, "TGT-1"),
              (Files{{"[External-Attachment-ID-" + id + "] a.txt", "A"}}));
}

} // namespace
} // namespace quorvex::pushtest
