// The create payload and the edit of an issue, built in-process against two jira-sim sites.
#include "config/config.hpp"
#include "core/clock.hpp"
#include "jira/json_codec.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"
#include "support/log_capture.hpp"
#include "support/site_pair.hpp"
#include "sync/issue_update.hpp"
#include "sync/new_issue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex::sync {
namespace {

using pushtest::kEpicLinkField;
using pushtest::kEpicNameField;
using pushtest::SeedIssue;

// merge_patch overlays the changes on the config the site pair generates: objects merge key by
// key, and a null value removes the key.
Json configured(const pushtest::SitePair& sites, const Json& changes) {
    Json file = sites.MakeConfig();
    file.merge_patch(changes);
    return file;
}

// Two sites and the run context a push would build for them.
class PayloadRun {
public:
    // The source site is never cloud and uses project SRC; the target uses TGT and the given cloud
    // flag. The config is dumped to text and loaded, and ctx is built from m_loaded and m_clock.
    // Members initialise in declaration order, so those two must stay declared above ctx.
    PayloadRun(std::vector<Json> sourceIssues,
               std::vector<Json> targetIssues,
               bool cloudTarget,
               const Json& configChanges = Json::object())
        : m_sites(pushtest::MakeSeed({false, "SRC", std::move(sourceIssues)}),
                  pushtest::MakeSeed({cloudTarget, "TGT", std::move(targetIssues)})),
          m_loaded(configured(m_sites, configChanges).dump()),
          ctx(pushtest::PrepareContext(m_loaded, m_clock)) {}

    // The source issue as the push reads it.
    jira::Issue Source(const std::string& key) const {
        jira::Issue issue;
        // A decode failure is reported without ending the test, and the default-constructed issue
        // is returned.
        EXPECT_TRUE(jira::FromJson(m_sites.from->Issue(key).value(), issue).has_value());
        return issue;
    }

    jira::Issue Target(const std::string& key) const {
        jira::Issue issue;
        EXPECT_TRUE(jira::FromJson(m_sites.to->Issue(key).value(), issue).has_value());
        return issue;
    }

    Result<Json> NewIssue(const std::string& key) {
        // Both builders use the context's default sync meta, so the config alone decides the
        // mapping.
        return generateNewIssue(*ctx, Source(key), *ctx->defaultSyncMeta);
    }

    Result<Json> Edit(const std::string& sourceKey, const std::string& targetKey) {
        return updateIssue(*ctx, Source(sourceKey), Target(targetKey), *ctx->defaultSyncMeta);
    }

private:
    // Declared before ctx: the context, and with it every connection to the sites, goes
    // first, so the sites never wait for idle kept-alive connections when they stop.
    FakeClock m_clock;
    pushtest::SitePair m_sites;
    testing::LoadedConfig m_loaded;

public:
    std::unique_ptr<run::PushContext> ctx;
};

// The epic name is the summary plus " name", so "Big" becomes "Big name", which is the value the
// server-target case expects.
Json epicSource(const std::string& key, const std::string& summary) {
    return SeedIssue(
        "Epic", summary, {{"key", key}, {"customfields", {{kEpicNameField, summary + " name"}}}});
}

// The epic link custom field holds the source epic's key; the builders have to translate it to the
// epic's target key.
Json storyInEpic(const std::string& key, const std::string& epicKey) {
    return SeedIssue(
        "Story", "Story " + key, {{"key", key}, {"customfields", {{kEpicLinkField, epicKey}}}});
}

// The summary is trimmed and gets the source key appended, so "  Fix login  " becomes "Fix login
// (SRC-1)". The image reference in the description is rewritten to name the attachment id 500. A
// non-sub-task still carries an empty parent object.
TEST(GenerateNewIssue, PlainTaskFields) {
    PayloadRun run({SeedIssue("Task",
                              "  Fix login  ",
                              {{"key", "SRC-1"},
                               {"description", "see !shot.png|thumbnail!"},
                               {"attachments", {{{"id", "500"}, {"filename", "shot.png"}}}}})},
                   {},
                   false);
    // Collects the log output the build writes while the capture lives.
    log::ScopedCapture capture;
    auto payload = run.NewIssue("SRC-1");
    ASSERT_TRUE(payload.has_value()) << payload.error().text();
    const Json want = {{"fields",
                        {{"project", {{"key", "TGT"}}},
                         {"issuetype", {{"id", pushtest::kTaskType}}},
                         {"summary", "Fix login (SRC-1)"},
                         {"description", "see ![External-Attachment-ID-500] shot.png|thumbnail!"},
                         {"parent", Json::object()}}}};
    EXPECT_EQ(*payload, want);
    EXPECT_FALSE(run.ctx->mirrantErrorDetected);
}

// The parent is located on the target as the issue whose summary carries the source parent's
// marker: "Parent (SRC-1)" gives TGT-4. The issue type becomes the sub-task type.
TEST(GenerateNewIssue, SubtaskTakesTheSyncedParent) {
    PayloadRun run({SeedIssue("Task", "Parent", {{"key", "SRC-1"}}),
                    SeedIssue("Sub-task", "Child", {{"key", "SRC-2"}, {"parent", "SRC-1"}})},
                   {SeedIssue("Task", "Parent (SRC-1)", {{"key", "TGT-4"}})},
                   false);
    auto payload = run.NewIssue("SRC-2");
    ASSERT_TRUE(payload.has_value()) << payload.error().text();
    EXPECT_EQ((*payload)["fields"]["parent"], (Json{{"key", "TGT-4"}}));
    EXPECT_EQ((*payload)["fields"]["issuetype"], (Json{{"id", pushtest::kSubtaskType}}));
}

// The only target issue is marked SRC-10, which must not match SRC-1, so the parent lookup fails.
// The error text is compared byte for byte.
TEST(GenerateNewIssue, SubtaskWithoutSyncedParentFails) {
    PayloadRun run({SeedIssue("Task", "Parent", {{"key", "SRC-1"}}),
                    SeedIssue("Sub-task", "Child", {{"key", "SRC-2"}, {"parent", "SRC-1"}})},
                   {SeedIssue("Task", "Other (SRC-10)", {{"key", "TGT-1"}})},
                   false);
    auto payload = run.NewIssue("SRC-2");
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().text(),
              "Could not find the Parent Issue - SRC-1. Parent issue might not been successully "
              "synced. Creating this sub-task issue will fail.");
}

// An epic's summary uses the "(epic:KEY)" marker. A server target also gets the epic name field,
// and a cloud target does not. A story points at its epic's target key TGT-7: on a server target
// through the epic link field, on a cloud target through parent. Once project and issuetype are
// erased, the rest must match exactly, so any extra field fails the case.
TEST(GenerateNewIssue, EpicsAndEpicLinksBySiteKind) {
    struct Case {
        const char* name;
        bool cloudTarget;
        const char* sourceKey;
        Json wantFields; // members besides project and issuetype
    };

    const std::vector<Case> cases = {
        {"epic to server",
         false,
         "SRC-1",
         {{"summary", "Big (epic:SRC-1)"},
          {"description", "!a.png!"},
          {kEpicNameField, "Big name"}}},
        {"epic to cloud",
         true,
         "SRC-1",
         {{"summary", "Big (epic:SRC-1)"}, {"description", "!a.png!"}}},
        {"story to server",
         false,
         "SRC-2",
         {{"summary", "Story SRC-2 (SRC-2)"}, {"description", ""}, {kEpicLinkField, "TGT-7"}}},
        {"story to cloud",
         true,
         "SRC-2",
         {{"summary", "Story SRC-2 (SRC-2)"}, {"description", ""}, {"parent", {{"key", "TGT-7"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json epic = epicSource("SRC-1", "Big");
        // The epic's own description is copied unchanged, references included.
        epic["description"] = "!a.png!";
        // The attachment exists, so the unchanged description cannot be put down to a missing
        // attachment.
        epic["attachments"] = Json::array({{{"id", "9"}, {"filename", "a.png"}}});
        PayloadRun run({epic, storyInEpic("SRC-2", "SRC-1")},
                       {SeedIssue("Epic", "Big (epic:SRC-1)", {{"key", "TGT-7"}})},
                       c.cloudTarget);
        auto payload = run.NewIssue(c.sourceKey);
        ASSERT_TRUE(payload.has_value()) << payload.error().text();
        Json fields = (*payload)["fields"];
        EXPECT_EQ(fields["project"], (Json{{"key", "TGT"}}));
        fields.erase("project");
        fields.erase("issuetype");
        EXPECT_EQ(fields, c.wantFields);
    }
}

// The target has no issues, so the story's epic link cannot be resolved and the create fails.
TEST(GenerateNewIssue, EpicLinkWithoutSyncedEpicFails) {
    PayloadRun run({epicSource("SRC-1", "Big"), storyInEpic("SRC-2", "SRC-1")}, {}, false);
    auto payload = run.NewIssue("SRC-2");
    ASSERT_FALSE(payload.has_value());
    EXPECT_EQ(payload.error().text(),
              "Could not find the Epic Issue - SRC-1. Epic issue might not been successully "
              "synced. Creating this epic link issue will fail.");
}

// The mapping names only source priority 99. The test expects the seeded task's priority to go
// unmapped: the payload is still built, with an empty priority id, and the run's error flag is
// raised.
TEST(GenerateNewIssue, UnmappedPriorityFlagsTheRunAndWritesAnEmptyId) {
    const Json priorities = {
        {"serverFrom",
         {{"syncPriorities", true},
          {"prioritiesFieldMapping", {{"fieldTo", "priority"}, {"mapping", {{"99", "1"}}}}}}}};
    PayloadRun run({SeedIssue("Task", "T", {{"key", "SRC-1"}})}, {}, false, priorities);
    log::ScopedCapture capture;
    auto payload = run.NewIssue("SRC-1");
    ASSERT_TRUE(payload.has_value()) << payload.error().text();
    EXPECT_EQ((*payload)["fields"]["priority"], (Json{{"id", ""}}));
    EXPECT_TRUE(run.ctx->mirrantErrorDetected);
}

// The source summary carries a marker naming TGT-3 plus trailing spaces, and the edit's summary
// drops both and ends in the source's own "(SRC-1)". The target's current summary plays no part.
// Unlike a create, the edit has neither project nor parent.
TEST(UpdateIssue, EditRewritesSummaryWithoutMarkerAndNeverProject) {
    PayloadRun run({SeedIssue("Task", "Fix login RAZido(TGT-3)  ", {{"key", "SRC-1"}})},
                   {SeedIssue("Task", "changed on target (SRC-1)", {{"key", "TGT-3"}})},
                   false);
    auto edit = run.Edit("SRC-1", "TGT-3");
    ASSERT_TRUE(edit.has_value()) << edit.error().text();
    const Json want = {{"fields",
                        {{"summary", "Fix login (SRC-1)"},
                         {"description", ""},
                         {"issuetype", {{"id", pushtest::kTaskType}}}}}};
    EXPECT_EQ(*edit, want);
}

TEST(UpdateIssue, EpicFormBySiteKind) {
    // The same epic is edited toward each site kind; the summary keeps the epic marker in both.
    for (const bool cloudTarget : {false, true}) {
        SCOPED_TRACE(cloudTarget ? "cloud target" : "server target");
        PayloadRun run({epicSource("SRC-1", "Big")},
                       {SeedIssue("Epic", "Big (epic:SRC-1)", {{"key", "TGT-1"}})},
                       cloudTarget);
        auto edit = run.Edit("SRC-1", "TGT-1");
        ASSERT_TRUE(edit.has_value()) << edit.error().text();
        const Json& fields = (*edit)["fields"];
        EXPECT_EQ(fields["summary"], "Big (epic:SRC-1)");
        EXPECT_EQ(fields.contains(kEpicNameField), !cloudTarget);
    }
}

// The same lookup failure as on create, but the message ends with "Updating" instead of
// "Creating".
TEST(UpdateIssue, EpicLinkWithoutSyncedEpicFails) {
    PayloadRun run({epicSource("SRC-1", "Big"), storyInEpic("SRC-2", "SRC-1")},
                   {SeedIssue("Story", "Story SRC-2 (SRC-2)", {{"key", "TGT-2"}})},
                   false);
    auto edit = run.Edit("SRC-2", "TGT-2");
    ASSERT_FALSE(edit.has_value());
    EXPECT_EQ(edit.error().text(),
              "Could not find the Epic Issue - SRC-1. Epic issue might not been successully "
              "synced. Updating this epic link issue will fail.");
}

// People sync is on for assignee but there is no user mapping. The edit falls back to the name
// "-1", and the loop checks that the "userFieldMapping is empty" line is not logged on this edit
// path.
TEST(UpdateIssue, PeopleFallbackWithoutTheNewIssueLine) {
    const Json people = {{"serverFrom", {{"syncPeopleFields", {{"assignee", true}}}}}};
    PayloadRun run({SeedIssue("Task", "T", {{"key", "SRC-1"}})},
                   {SeedIssue("Task", "T (SRC-1)", {{"key", "TGT-1"}})},
                   false,
                   people);
    log::ScopedCapture capture;
    auto edit = run.Edit("SRC-1", "TGT-1");
    ASSERT_TRUE(edit.has_value()) << edit.error().text();
    EXPECT_EQ((*edit)["fields"]["assignee"], (Json{{"name", "-1"}}));
    for (const auto& message : capture.Messages()) {
        EXPECT_EQ(message.find("userFieldMapping is empty"), std::string::npos);
    }
}

} // namespace
} // namespace quorvex::sync
