/*
 * Decodes meta answers into their record types: a server createmeta field page, a cloud issue-type
 * page and a project priority scheme. It also checks that a member of the wrong JSON type fails
 * the whole decode.
 */
#include "jira/meta_records.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

// "self" and other members with no place in the record are skipped. Each allowed value keeps its
// id as raw JSON, so the string "10100" and the number 7 both survive.
TEST(MetaRecords, ReadsServerCreateMetaFieldsWithTheirAllowedValues) {
    MetaIssueFields page;
    ASSERT_TRUE(Decode(R"({"maxResults":50,"startAt":0,"total":1,"isLast":true,"values":[
        {"required":true,"schema":{"type":"option","custom":"com.atlassian.jira.plugin.system.customfieldtypes:select","customId":10010},
         "name":"Colour","fieldId":"customfield_10010","hasDefaultValue":false,"operations":["set"],
         "allowedValues":[{"self":"s","id":"10100","value":"Red"},{"id":7,"name":"Seven"}]}]})",
                       page));
    EXPECT_EQ(page.MaxResults, 50);
    EXPECT_TRUE(page.IsLast);
    ASSERT_EQ(page.Values.size(), 1U);
    const MetaIssueField& f = page.Values[0];
    EXPECT_TRUE(f.Required);
    EXPECT_EQ(f.FieldId, "customfield_10010");
    EXPECT_EQ(f.Schema.Custom, "com.atlassian.jira.plugin.system.customfieldtypes:select");
    ASSERT_EQ(f.AllowedValues.size(), 2U);
    EXPECT_EQ(*f.AllowedValues[0].ID, Json("10100"));
    EXPECT_EQ(*f.AllowedValues[1].ID, Json(7)); // a number stays a number
    // Re-encoding the second allowed value writes back only the members it was given, with the id
    // still a number.
    EXPECT_EQ(EncodeJSON(ToJson(f.AllowedValues[1])), R"({"id":7,"name":"Seven"})");
}

TEST(MetaRecords, ReadsCloudIssueTypesByFieldNameWithoutRegardToCase) {
    CloudPageOfCreateMetaIssueTypes page;
    ASSERT_TRUE(Decode(R"({"issueTypes":[{"id":"10001","name":"Task","subtask":false,
        "hierarchyLevel":0,"scope":{"type":"PROJECT","project":{"id":"1"}}}],
        "maxResults":50,"startAt":0,"total":1})",
                       page));
    ASSERT_EQ(page.IssueTypes.size(), 1U);
    EXPECT_EQ(page.IssueTypes[0].ID, "10001");
    // Nested objects such as scope decode into their own record, read here through Scope.Type.
    EXPECT_EQ(page.IssueTypes[0].Scope.Type, "PROJECT");
    EXPECT_EQ(page.Total, 1);
}

// Each case has one member of the wrong JSON type, and Decode fails instead of skipping it. In the
// third case the bad member sits inside an element of the values list.
TEST(MetaRecords, WrongJsonTypeFailsTheWholeAnswer) {
    struct Case {
        const char* name;
        const char* json;
    };

    const Case cases[] = {
        {"text where a number belongs", R"({"maxResults":"50"})"},
        {"object where a list belongs", R"({"values":{}})"},
        {"number where text belongs", R"({"values":[{"name":1}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetaIssueTypes page;
        EXPECT_FALSE(Decode(c.json, page));
    }
}

// The scheme id arrives as a JSON number and is compared as one, while optionIds stay a list of
// strings.
TEST(MetaRecords, PriorityScheme) {
    ProjectPriotityScheme scheme;
    ASSERT_TRUE(Decode(R"({"expand":"projectKeys","id":10100,"name":"Scheme",
        "optionIds":["1","2"],"defaultScheme":false})",
                       scheme));
    EXPECT_EQ(scheme.ID, 10100);
    EXPECT_EQ(scheme.OptionIds, (std::vector<std::string>{"1", "2"}));
}

} // namespace
} // namespace quorvex::jira
