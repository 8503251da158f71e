/*
 * Tests how the run's sync metadata finds target issue types and fields, reads field lists on
 * first use, and converts cloud create-meta into the server shape. The fixture gives the target
 * project TGT two issue types, Bug 10001 and Task 10002, but a field list only for 10001. Lookups
 * by type need a payload with "fields.issuetype"; lookups of fields need a type id and a field
 * name or id. The on-use test relies on 10002 having no list read at start.
 */
#include "config/config.hpp"
#include "run/sync_meta.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvex::run {
namespace {

// A MetaIssueType with only its id and name set; other members keep their defaults.
jira::MetaIssueType type(std::string id, std::string name) {
    jira::MetaIssueType t;
    t.Id = std::move(id);
    t.Name = std::move(name);
    return t;
}

jira::MetaIssueField field(std::string id, std::string name) {
    jira::MetaIssueField f;
    f.FieldId = std::move(id);
    f.Name = std::move(name);
    return f;
}

// Members are built in declaration order, so conf and settings exist before meta is built from
// them; the body then sets the project key and the target project.
class SyncMetaTest : public ::testing::Test {
protected:
    SyncMetaTest() : meta(conf, settings, nullptr, nullptr) {
        conf.serverTo.projectkey = "TGT";
        SyncMetaProject target;
        target.IssueTypes.Values = {type("10001", "Bug"), type("10002", "Task")};
        target.IssueTypeFieldMapping["10001"].Values = {field("summary", "Summary"),
                                                        field("customfield_10100", "Epic Link")};
        meta.ToMetaProject = target;
    }

    config::Config conf;
    config::Settings settings;
    SyncMeta meta;
};

// The cases show the order of the lookup. With id "10002" (Task) and name "Bug" (10001), the
// result is 10002, so an id is tried before the name. Name matching ignores case ("bug" finds
// Bug). An id of "" still fails even though the name would match. A numeric id 5 is passed over
// and the lookup reports the name missing instead.
TEST_F(SyncMetaTest, FindsTheTargetIssueTypeOfAPayload) {
    struct Case {
        const char* name;
        Json payload;
        const char* wantId;    // nullptr: an error is expected
        const char* wantError; // the error text when wantId is nullptr
    };

    const Case cases[] = {
        {"id wins over name",
         {{"fields", {{"issuetype", {{"id", "10002"}, {"name", "Bug"}}}}}},
         "10002",
         nullptr},
        {"name in any case", {{"fields", {{"issuetype", {{"name", "bug"}}}}}}, "10001", nullptr},
        {"empty id matches nothing",
         {{"fields", {{"issuetype", {{"id", ""}, {"name", "Bug"}}}}}},
         nullptr,
         "GetTargetMetaIssueType: issue type not found on project meta of TGT"},
        {"no fields", {{"other", 1}}, nullptr, "GetTargetMetaIssueType: \"fields\" is not set"},
        {"issuetype not an object",
         {{"fields", {{"issuetype", "Bug"}}}},
         nullptr,
         "GetTargetMetaIssueType: Root value cannot be converted to MarshalMap"},
        {"neither id nor name",
         {{"fields", {{"issuetype", {{"id", 5}}}}}},
         nullptr,
         "GetTargetMetaIssueType: \"name\" is not set"},
    };
    for (const Case& c : cases) {
        // Tags any failure below with the case's name.
        SCOPED_TRACE(c.name);
        auto found = meta.GetTargetMetaIssueType(c.payload);
        if (c.wantId != nullptr) {
            // ASSERT returns from the whole test, so a failing case skips the cases after it.
            ASSERT_TRUE(found) << found.error().text();
            EXPECT_EQ(found->Id, c.wantId);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().text(), c.wantError);
        }
    }
}

// The second argument of GetField is matched against both the field name and the field id. The
// missing-field error lowercases the asked name: "Due Date" becomes "due date".
TEST_F(SyncMetaTest, GetFieldByNameOrId) {
    const SyncMetaProject& target = *meta.ToMetaProject;
    auto byName = target.GetField("10001", "Epic Link");
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->FieldId, "customfield_10100");
    auto byId = target.GetField("10001", "customfield_10100");
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->Name, "Epic Link");

    auto missingType = target.GetField("99", "Summary");
    ASSERT_FALSE(missingType);
    EXPECT_EQ(missingType.error().text(),
              "99 issue type does not exists. could not retrieve fields for this issue type");
    auto missingField = target.GetField("10001", "Due Date");
    ASSERT_FALSE(missingField);
    EXPECT_EQ(missingField.error().text(),
              "due date field does not exists from the create issue meta configuration");
}

TEST_F(SyncMetaTest, FieldListsNotReadAtStartAreReadOnceOnFirstUse) {
    SyncMetaProject& target = *meta.ToMetaProject;
    // Atomic because the reader runs on the worker threads below.
    std::atomic<int> reads{0};
    target.FieldsOnUse = std::make_shared<OnUseFieldLists>([&](const std::string& typeId) {
        ++reads;
        jira::MetaIssueFields fields;
        fields.Values = {field("assignee", "Assignee " + typeId)};
        return fields;
    });
    // Read at start: no read on use.
    ASSERT_TRUE(target.GetField("10001", "Epic Link"));
    EXPECT_EQ(reads.load(), 0);
    // Pairs synced side by side share the one read of a type.
    std::vector<std::thread> pairs;
    std::atomic<int> found{0};
    // Eight threads ask for the same unread type at once. found == 8 shows each got the list.
    // reads == 1 shows they shared one read. The name "Assignee 10002" shows the reader was given
    // the type id.
    for (int i = 0; i < 8; ++i) {
        pairs.emplace_back([&] {
            if (auto f = target.GetField("10002", "assignee"); f && f->Name == "Assignee 10002") {
                ++found;
            }
        });
    }
    for (std::thread& t : pairs) {
        t.join();
    }
    EXPECT_EQ(found.load(), 8);
    EXPECT_EQ(reads.load(), 1);
    // A type the project does not have is not read.
    auto missingType = target.GetField("99", "assignee");
    ASSERT_FALSE(missingType);
    EXPECT_EQ(missingType.error().text(),
              "99 issue type does not exists. could not retrieve fields for this issue type");
    EXPECT_EQ(reads.load(), 1);
}

// The converted type drops the icon URL: IconUrl stays "" although IconURL was set. The field id
// comes from the cloud Key, and the cloud FieldId "ignored" is dropped.
TEST(ConvertCloudMeta, KeepsTheServerShape) {
    jira::CloudCreateMetaIssueType cloudType;
    cloudType.ID = "10005";
    cloudType.Name = "Story";
    cloudType.Self = "https://x/rest/api/3/issuetype/10005";
    cloudType.Subtask = true;
    cloudType.IconURL = "https://x/icon.png";
    const jira::MetaIssueTypes types = convertToMetaIssueTypes({cloudType});
    ASSERT_EQ(types.Values.size(), 1u);
    EXPECT_EQ(types.Values[0].Id, "10005");
    EXPECT_EQ(types.Values[0].Name, "Story");
    EXPECT_TRUE(types.Values[0].Subtask);
    EXPECT_EQ(types.Values[0].IconUrl, "");

    jira::CloudCreateMetaIssueFields cloudField;
    cloudField.Key = "customfield_10011";
    cloudField.FieldId = "ignored";
    cloudField.Name = "Epic Name";
    cloudField.Required = true;
    cloudField.Schema.Type = "string";
    cloudField.Schema.Custom = "com.example:epic-label";
    cloudField.Schema.CustomID = 10011;
    const jira::MetaIssueFields fields = convertToMetaIssueFields({cloudField});
    ASSERT_EQ(fields.Values.size(), 1u);
    EXPECT_EQ(fields.Values[0].FieldId, "customfield_10011");
    EXPECT_TRUE(fields.Values[0].Required);
    EXPECT_EQ(fields.Values[0].Schema.Type, "string");
    EXPECT_EQ(fields.Values[0].Schema.Custom, "com.example:epic-label");
}

} // namespace
} // namespace quorvex::run
