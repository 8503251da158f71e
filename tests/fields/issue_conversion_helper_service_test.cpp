#include "config/config.hpp"
#include "fields/issue_conversion_helper_service.hpp"
#include "jira/client.hpp"
#include "run/sync_meta.hpp"

#include <gtest/gtest.h>

namespace quorvex::fields {
namespace {

jira::Issue issue(const char* key, const char* typeID, const char* parentKey = nullptr) {
    jira::Issue i;
    i.Key = key;
    i.ID = "1";
    i.Fields.emplace();
    i.Fields->Type.ID = typeID;
    if (parentKey != nullptr) {
        i.Fields->Parent = jira::Parent{"", parentKey};
    }
    return i;
}

// Source types 1 (task), 3 (sub-task), 4 (unmapped); target types 21, 23.
class ConversionDecision : public ::testing::Test {
protected:
    ConversionDecision() {
        conf.serverFrom.issueTypes = {{"task", "1"}, {"subtask", "3"}};
        conf.serverTo.issueTypes = {{"task", "21"}, {"subtask", "23"}};
        client = std::move(*jira::NewClient(nullptr, "http://127.0.0.1:1/"));
    }

    IssueConversionHelperService service(SyncedIssueFinder finder) {
        return IssueConversionHelperService(meta, *client, std::move(finder), typeMap);
    }

    config::Config conf;
    config::Settings settings;
    run::SyncMeta meta{conf, settings, nullptr, nullptr};
    std::unique_ptr<jira::Client> client;
    std::map<std::string, std::string> typeMap = {{"1", "21"}, {"3", "23"}};
};

TEST_F(ConversionDecision, ByTheKindOfBothIssues) {
    struct Case {
        const char* name;
        jira::Issue source;
        jira::Issue target;
        Result<std::optional<std::string>> parent; // what the search for the parent finds
        const char* want; // "required type parent", "none", or the error text
    };

    const Case cases[] = {
        {"both standard", issue("S-1", "1"), issue("T-1", "21"), std::nullopt, "none"},
        {"both sub-tasks", issue("S-1", "3", "S-0"), issue("T-1", "23"), std::nullopt, "none"},
        {"source became standard",
         issue("S-1", "1"),
         issue("T-1", "23"),
         std::nullopt,
         "required 21 "},
        {"source became a sub-task",
         issue("S-1", "3", "S-0"),
         issue("T-1", "21"),
         std::optional<std::string>("T-9"),
         "required 23 T-9"},
        {"source type not mapped",
         issue("S-1", "4"),
         issue("T-1", "23"),
         std::nullopt,
         "required  "},
        {"parent never synced",
         issue("S-1", "3", "S-0"),
         issue("T-1", "21"),
         std::nullopt,
         "Could not find the Parent Issue - S-0. Parent issue might not been synced. Unable to "
         "convert T-1 into a sub-task."},
        {"parent search fails",
         issue("S-1", "3", "S-0"),
         issue("T-1", "21"),
         Fail("search refused"),
         "search refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> searched;
        auto svc = service([&](std::string_view key) {
            searched.emplace_back(key);
            return c.parent;
        });
        auto need = svc.CheckIfSubtaskConversionRequired(c.source, c.target);
        const std::string got = !need ? need.error().text()
                                : !need->Required
                                    ? "none"
                                    : "required " + need->IssueTypeID + " " + need->ParentKey;
        EXPECT_EQ(got, c.want);
        const bool toSubtask = c.source.Fields->Type.ID == "3" && c.target.Fields->Type.ID != "23";
        EXPECT_EQ(searched,
                  toSubtask ? std::vector<std::string>{"S-0"} : std::vector<std::string>{})
            << "only a new sub-task looks for its parent";
    }
}

TEST_F(ConversionDecision, ConvertIssueRefusesWhatItCannotConvert) {
    auto svc = service([](std::string_view) { return std::optional<std::string>(); });
    const jira::Issue target = issue("T-1", "23");
    auto noTarget = svc.ConvertIssue(issue("S-1", "1"), nullptr, "", "21", {});
    ASSERT_FALSE(noTarget);
    EXPECT_EQ(noTarget.error().text(), "currentIssue is required.");
    auto noType = svc.ConvertIssue(issue("S-1", "4"), &target, "", "", {});
    ASSERT_FALSE(noType);
    EXPECT_EQ(noType.error().text(), "convertToIssueTypeId is required to convert an issue.");
}

} // namespace
} // namespace quorvex::fields
