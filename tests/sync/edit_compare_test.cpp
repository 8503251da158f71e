// Whether an edit would change its target, field kind by field kind, against a target as a
// search with fields reads it.
#include "jira/records.hpp"
#include "sync/edit_compare.hpp"

#include <gtest/gtest.h>

namespace quorvex::sync {
namespace {

// A target issue decoded from the fields of a search answer.
jira::Issue heldIssue(const Json& fields) {
    // Builds the held target the way a search with fields would decode it: a fixed key, and fields
    // converted through the IssueFields JSON conversion, so a member absent from the JSON is
    // simply absent from the record.
    jira::Issue issue;
    issue.Key = "TGT-1";
    issue.Fields = fields.get<jira::IssueFields>();
    return issue;
}

// Each case pairs the target's held fields with an edit's fields and states whether
// EditChangesTarget must report a change. Taken together they show equality by meaning rather than
// by JSON text: CRLF matches LF, an id or a name alone matches the full object, version and label
// order is ignored, 12:00+0000 equals 14:00+0200, and a null assignee or empty labels equals an
// absent one. A field the read did not bring always counts as a change.
TEST(EditCompare, EqualValuesOfEachKindChangeNothingAndOthersDo) {
    struct Case {
        const char* name;
        Json held;   // the target's fields
        Json fields; // the edit's
        bool changes;
    };

    // Shared by the three issue-type cases: the edit names it by id 10002 alone, by name Task
    // alone, or by the different id 10001.
    const Json type = {{"id", "10002"}, {"name", "Task"}, {"subtask", false}};
    const Case cases[] = {
        {"text", {{"summary", "Fix login (SRC-1)"}}, {{"summary", "Fix login (SRC-1)"}}, false},
        {"other text", {{"summary", "Fix login (SRC-1)"}}, {{"summary", "Fix it (SRC-1)"}}, true},
        {"description in CRLF",
         {{"description", "a\nb\n"}},
         {{"description", "a\r\nb\r\n"}},
         false},
        {"issue type by id", {{"issuetype", type}}, {{"issuetype", {{"id", "10002"}}}}, false},
        {"issue type by name", {{"issuetype", type}}, {{"issuetype", {{"name", "Task"}}}}, false},
        {"another issue type", {{"issuetype", type}}, {{"issuetype", {{"id", "10001"}}}}, true},
        {"priority by id",
         {{"priority", {{"id", "3"}, {"name", "Medium"}}}},
         {{"priority", {{"id", "3"}}}},
         false},
        {"user by name",
         {{"assignee", {{"name", "sync"}, {"key", "sync"}, {"displayName", "Sync Robot"}}}},
         {{"assignee", {{"name", "sync"}}}},
         false},
        {"unassigned", Json::object(), {{"assignee", nullptr}}, false},
        {"unassigning", {{"assignee", {{"name", "sync"}}}}, {{"assignee", nullptr}}, true},
        {"versions in another order",
         {{"fixVersions", {{{"id", "1"}, {"name", "1.0"}}, {{"id", "2"}, {"name", "2.0"}}}}},
         {{"fixVersions", {{{"name", "2.0"}}, {{"name", "1.0"}}}}},
         false},
        {"a version more",
         {{"fixVersions", {{{"id", "1"}, {"name", "1.0"}}}}},
         {{"fixVersions", {{{"name", "2.0"}}, {{"name", "1.0"}}}}},
         true},
        {"labels in another order", {{"labels", {"b", "a"}}}, {{"labels", {"a", "b"}}}, false},
        {"no labels", Json::object(), {{"labels", Json::array()}}, false},
        {"due date", {{"duedate", "2024-05-01"}}, {{"duedate", "2024-05-01"}}, false},
        {"another due date", {{"duedate", "2024-05-01"}}, {{"duedate", "2024-05-02"}}, true},
        {"a time in another zone",
         {{"customfield_10200", "2024-05-01T12:00:00.000+0000"}},
         {{"customfield_10200", "2024-05-01T14:00:00.000+0200"}},
         false},
        {"an option by value",
         {{"customfield_10201", {{"id", "7"}, {"value", "Red"}, {"self", "x"}}}},
         {{"customfield_10201", {{"value", "Red"}}}},
         false},
        {"a number", {{"customfield_10202", 3}}, {{"customfield_10202", 3}}, false},
        {"a field the read did not bring", Json::object(), {{"customfield_10203", "x"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit is wrapped as {"fields": ...}; the scoped trace puts the case name on any
        // failure from this iteration.
        EXPECT_EQ(EditChangesTarget({{"fields", c.fields}}, heldIssue(c.held)), c.changes);
    }
}

// An "update" operation counts as a change even when the fields are equal. Properties beside equal
// fields do not count. A default Issue, which has no decoded fields, counts as a change whatever
// the edit says.
TEST(EditCompare, AnUpdateOperationOrAnUnreadTargetAlwaysChanges) {
    const jira::Issue held = heldIssue({{"labels", {"a"}}});
    EXPECT_TRUE(EditChangesTarget(
        {{"fields", Json::object()}, {"update", {{"labels", {{{"add", "b"}}}}}}}, held));
    EXPECT_FALSE(EditChangesTarget(
        {{"fields", {{"labels", {"a"}}}}, {"properties", Json::array({Json::object()})}}, held));
    EXPECT_TRUE(EditChangesTarget({{"fields", {{"labels", {"a"}}}}}, jira::Issue{}));
}

// The source is named in the referenceIssue member of the mirrantIssueProperty property. The match
// is exact: SRC-10 does not name SRC-1, so a prefix is not enough.
TEST(EditCompare, ATargetPropertyNamesItsSource) {
    jira::Issue target = heldIssue(Json::object());
    EXPECT_FALSE(TargetPropertyNamesSource(target, "SRC-1"));
    target.Properties["mirrantIssueProperty"] = {{"referenceIssue", "SRC-10"}};
    EXPECT_FALSE(TargetPropertyNamesSource(target, "SRC-1"));
    target.Properties["mirrantIssueProperty"] = {{"referenceIssue", "SRC-1"}};
    EXPECT_TRUE(TargetPropertyNamesSource(target, "SRC-1"));
}

} // namespace
} // namespace quorvex::sync
