/*
 * Tests the cloud project config helpers. One pair picks the epic name and epic link custom fields
 * out of a field list, matching both the exact name and the custom type. The other groups the
 * statuses used by one project under that project's issue types, dropping other projects and
 * unknown types.
 */
#include "report/project_config.hpp"

#include <gtest/gtest.h>

namespace quorvex::report {
namespace {

// Builds a custom field with the given id, name and custom schema type.
jira::BaseField field(const char* id, const char* name, const char* customType) {
    jira::BaseField f;
    f.ID = id;
    f.Name = name;
    f.Custom = true;
    f.Schema.Custom = customType;
    return f;
}

constexpr const char* kLabel = "com.pyxis.greenhopper.jira:gh-epic-label";
constexpr const char* kLink = "com.pyxis.greenhopper.jira:gh-epic-link";

// A field needs both the exact name and the matching type. customfield_1 has the right name but
// the wrong type and is passed over, and the first match (customfield_3) beats a later one
// (customfield_4). A name that differs only in case is not found. The two not-found texts differ,
// and an empty list gives the same error for both.
TEST(CloudEpicFields, FoundByExactNameAndCustomType) {
    struct Case {
        const char* name;
        std::vector<jira::BaseField> fields;
        const char* wantName; // id, or the error text
        const char* wantLink;
    };

    const Case cases[] = {
        {"classic fields among others",
         {field("customfield_1", "Epic Name", "com.example:text"),
          field("customfield_2", "Epic Link", kLink),
          field("customfield_3", "Epic Name", kLabel),
          field("customfield_4", "Epic Name", kLabel)},
         "customfield_3",
         "customfield_2"},
        {"names differ in case",
         {field("customfield_1", "epic name", kLabel), field("customfield_2", "Epic link", kLink)},
         "epic name field was not found on the system.",
         "epic link field was not found on the system"},
        {"empty list",
         {},
         "could not get cloud epic name custom field. fields sent is empty",
         "could not get cloud epic name custom field. fields sent is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto name = GetCloudEpicNameCustomField(c.fields);
        EXPECT_EQ(name ? name->ID : name.error().text(), c.wantName);
        auto link = GetCloudEpicLinkCustomField(c.fields);
        EXPECT_EQ(link ? link->ID : link.error().text(), c.wantLink);
    }
}

// Builds a status with its usages: each entry pairs a project id with the issue type ids that use
// the status there.
jira::CloudStatus status(const char* id,
                         const char* name,
                         std::vector<std::pair<const char*, std::vector<std::string>>> usages) {
    jira::CloudStatus s;
    s.ID = id;
    s.Name = name;
    for (auto& [project, types] : usages) {
        s.Usages.push_back({{project}, types});
    }
    return s;
}

// Only usages in project 100 count, so status 11 appears nowhere. Type 9 is not in the names map
// and is left out. Statuses keep the order of the input list.
TEST(CloudProjectStatuses, GroupedByTheProjectsIssueTypes) {
    CloudProjectConfig project;
    project.Project.ID = "100";
    const std::map<std::string, std::string> names = {{"1", "Task"}, {"2", "Bug"}};
    jira::CloudSearchStatuses statuses;
    statuses.Values = {status("10", "Open", {{"100", {"1", "2"}}}),
                       status("11", "Elsewhere", {{"200", {"1"}}}),
                       status("12", "Done", {{"100", {"2", "9"}}, {"200", {"1"}}})};

    auto grouped = project.generateCloudProjectIssueTypeAndStatuses(&statuses, names);
    ASSERT_TRUE(grouped);
    auto names_of = [&](const std::string& type) {
        std::vector<std::string> out;
        for (const auto& s : grouped->at(type)) {
            out.push_back(s.Name + " " + s.ID);
        }
        return out;
    };
    EXPECT_EQ(grouped->size(), 2u) << "the unknown issue type 9 is left out";
    EXPECT_EQ(names_of("1"), (std::vector<std::string>{"Open 10"}));
    EXPECT_EQ(names_of("2"), (std::vector<std::string>{"Open 10", "Done 12"}));

    // Either a null status list or an empty names map makes the call fail.
    EXPECT_FALSE(project.generateCloudProjectIssueTypeAndStatuses(nullptr, names));
    EXPECT_FALSE(project.generateCloudProjectIssueTypeAndStatuses(&statuses, {}));
}

} // namespace
} // namespace quorvex::report
