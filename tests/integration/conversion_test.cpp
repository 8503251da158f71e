// Pushes whose source issue moved between sub-task and standard issue after it was synced: the
// real binary converts the target through the conversion wizard pages of the target site
// before it edits it, and skips the edit when the site did not convert it.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace quorvex::pushtest {
namespace {

// The epic status field is added to the target seed and named in the configuration. On a
// conversion into an epic its value appears in the fields form.
constexpr const char* kEpicStatusField = "customfield_10012";

// An empty method matches every method, so this is every request made to a wizard page under
// `/secure/`.
std::vector<jirasim::JournalEntry> pageRequests(const jirasim::Site& site) {
    return site.Journal("", "/secure/");
}

// A journal entry as one line, e.g. "GET /secure/ConvertIssue.jspa?id=10001", for failure
// messages.
std::string entryText(const jirasim::JournalEntry& e) {
    return e.method + " " + e.path + (e.query.empty() ? "" : "?" + e.query);
}

// The numeric id, not the key, is what the wizard pages are addressed by; `value()` throws if the
// issue is absent.
std::string issueID(const jirasim::Site& site, const std::string& key) {
    return site.Issue(key).value()["id"].get<std::string>();
}

// The target site of a conversion: besides the push seed, an epic status field, and an epic
// name that an epic cannot be made without (on the conversion form too).
Json targetSeed(bool cloud, std::vector<Json> issues) {
    Json seed = MakeSeed({cloud, "TGT", std::move(issues)});
    for (Json& field : seed["fields"]) {
        if (field["id"] == kEpicNameField) {
            // Only the Epic type requires the epic name, so a conversion into an epic must send
            // one while other types need not.
            field["required"] = Json::array({"Epic"});
        }
    }
    // The field applies only to epics, which is why only the epic fields forms carry it.
    seed["fields"].push_back(
        {{"id", kEpicStatusField},
         {"name", "Epic Status"},
         {"issueTypes", {"Epic"}},
         {"schema",
          {{"type", "option"}, {"custom", "com.pyxis.greenhopper.jira:gh-epic-status"}}}});
    return seed;
}

// A push of SRC-1 (a story synced as TGT-1), SRC-2, whose target TGT-2 was synced while SRC-2
// had the other kind, and SRC-3, a bug, which is never pushed (its type is not mapped).
struct Conversion {
    PushRun run;

    // The source is always a Server site. The target holds TGT-1 for SRC-1 and the given earlier
    // copy of SRC-2, while SRC-3 stays on the source only.
    Conversion(Json source2, Json target2, bool targetCloud = false)
        : run(SeedPair{MakeSeed({false,
                                 "SRC",
                                 {SeedIssue("Story", "Parent", {{"key", "SRC-1"}}),
                                  std::move(source2),
                                  SeedIssue("Bug", "Unmapped", {{"key", "SRC-3"}})}}),
                       targetSeed(targetCloud,
                                  {SeedIssue("Story", "Parent (SRC-1)", {{"key", "TGT-1"}}),
                                   std::move(target2)})}) {
        // The mapping is set only after the sites started. One refusal case erases it again before
        // the push.
        if (run.Started()) {
            run.config["serverTo"]["customFields"]["epicStatus"] = kEpicStatusField;
        }
    }
};

TEST(Conversion, StandardIssueBecomesASubtaskOfTheSyncedParentBeforeItsEdit) {
    // The same wizard is expected on a Server and on a Cloud target.
    for (bool targetCloud : {false, true}) {
        SCOPED_TRACE(targetCloud ? "Cloud target" : "Server target");
        Conversion c(SeedIssue("Sub-task", "Child", {{"key", "SRC-2"}, {"parent", "SRC-1"}}),
                     SeedIssue("Task", "Child (SRC-2)", {{"key", "TGT-2"}}),
                     targetCloud);
        ASSERT_TRUE(c.run.from && c.run.to);
        jirasim::Site& to = *c.run.to;
        // The id is read before the push, since the first wizard page is requested by it.
        const std::string id = issueID(to, "TGT-2");

        const testing::RunResult result = c.run.Push();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(Field(to, "TGT-2", "issuetype")["name"], "Sub-task");
        // TGT-1 is the target of SRC-1, so the source parent was resolved through the earlier
        // sync.
        EXPECT_EQ(Field(to, "TGT-2", "parent")["key"], "TGT-1");
        EXPECT_FALSE(to.Journal("PUT", "/issue/TGT-2").empty()) << "the edit follows";

        // One wizard for the one issue that changed kind, in order, then one read of its type.
        std::vector<std::string> pages;
        for (const auto& e : pageRequests(to)) {
            // Everything before `/secure/` is cut off, so the list compares the same whatever
            // prefix the site's paths carry.
            pages.push_back(e.method + " " + e.path.substr(e.path.find("/secure/")));
        }
        // Exactly these four pages in this order, and no other `/secure/` request, for the issue
        // that changed kind.
        EXPECT_EQ(pages,
                  (std::vector<std::string>{"GET /secure/ConvertIssue.jspa",
                                            "POST /secure/ConvertIssueSetIssueType.jspa",
                                            "POST /secure/ConvertIssueUpdateFields.jspa",
                                            "POST /secure/ConvertIssueConvert.jspa"}));
        const auto first = to.Journal("GET", "/secure/ConvertIssue.jspa");
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].query, "id=" + id);
        const auto setType = to.Journal("POST", "/secure/ConvertIssueSetIssueType.jspa");
        ASSERT_EQ(setType.size(), 1u);
        // The "Next >>" button arrives form-encoded as `Next+%3E%3E`. The token and guid vary from
        // run to run, while the id, the new type and the parent key `TGT-1` are fixed.
        EXPECT_TRUE(std::regex_match(setType[0].body,
                                     std::regex("Next=Next\\+%3E%3E&atl_token=[^&]+&guid=[0-9a-f]+"
                                                "&id="
                                                + id + "&issuetype=10003&parentIssueKey=TGT-1")))
            << setType[0].body;
        const auto reads = to.Journal("GET", "/issue/TGT-2");
        EXPECT_EQ(std::count_if(reads.begin(),
                                reads.end(),
                                [](const jirasim::JournalEntry& e) {
                                    // Only a read of exactly the issue type counts; other reads of
                                    // TGT-2 may happen around the edit.
                                    return e.path.ends_with("/issue/TGT-2")
                                           && e.query == "fields=issuetype";
                                }),
                  1);
        // A successful conversion logs no conversion warning.
        EXPECT_TRUE(LogLines(result, "Unable to convert").empty());
    }
}

TEST(Conversion, SubtaskBecomesAStandardIssueOrAnEpicWithItsName) {
    struct Case {
        const char* name;
        Json source;
        const char* wantType;
        Json wantEpicName; // null: not an epic
        const char* wantFieldsForm;
    };

    // The standard-issue form sends only token, guid and id. Both epic forms add the epic name and
    // the epic status. Without a source name the target's summary "Old child (epic:SRC-2)" is sent
    // form-encoded as `Old+child+%28epic%3ASRC-2%29`.
    const Case cases[] = {
        {"task",
         SeedIssue("Task", "Child", {{"key", "SRC-2"}}),
         "Task",
         nullptr,
         "Next=Next\\+%3E%3E&atl_token=[^&]+&guid=[0-9a-f]+&id=\\d+"},
        {"epic with a name",
         SeedIssue("Epic",
                   "Release",
                   {{"key", "SRC-2"}, {"customfields", {{kEpicNameField, "Release 5"}}}}),
         "Epic",
         "Release 5",
         "Next=Next\\+%3E%3E&atl_token=[^&]+&customfield_10011=Release\\+5&customfield_10012=-1"
         "&guid=[0-9a-f]+&id=\\d+"},
        // Without a name of its own the epic is named after the target's summary.
        {"epic without a name",
         SeedIssue("Epic", "Release", {{"key", "SRC-2"}}),
         "Epic",
         "Old child (epic:SRC-2)",
         "Next=Next\\+%3E%3E&atl_token=[^&]+&customfield_10011=Old\\+child\\+%28epic%3ASRC-2%29"
         "&customfield_10012=-1&guid=[0-9a-f]+&id=\\d+"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const bool epic = !tc.wantEpicName.is_null();
        Conversion c(tc.source,
                     SeedIssue("Sub-task",
                               epic ? "Old child (epic:SRC-2)" : "Old child (SRC-2)",
                               {{"key", "TGT-2"}, {"parent", "TGT-1"}}));
        ASSERT_TRUE(c.run.from && c.run.to);
        jirasim::Site& to = *c.run.to;

        const testing::RunResult result = c.run.Push();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(Field(to, "TGT-2", "issuetype")["name"], tc.wantType);
        // Becoming a standard issue or an epic detaches TGT-2 from TGT-1.
        EXPECT_TRUE(Field(to, "TGT-2", "parent").is_null());
        if (epic) {
            EXPECT_EQ(Field(to, "TGT-2", kEpicNameField), tc.wantEpicName);
        }
        // Sub-task to standard uses the `ConvertSubTask` pages, and their fields form is posted
        // exactly once.
        const auto fieldsPost = to.Journal("POST", "/secure/ConvertSubTaskUpdateFields.jspa");
        ASSERT_EQ(fieldsPost.size(), 1u);
        EXPECT_TRUE(std::regex_match(fieldsPost[0].body, std::regex(tc.wantFieldsForm)))
            << fieldsPost[0].body;
        EXPECT_EQ(pageRequests(to).size(), 4u);
        EXPECT_FALSE(to.Journal("PUT", "/issue/TGT-2").empty());
    }
}

TEST(Conversion, ARefusedConversionSkipsTheUpdateWithItsMessage) {
    struct Case {
        const char* name;
        std::function<void(Conversion&)> spoil;
        const char* wantWarning; // nullptr: none
    };

    const Case cases[] = {
        {"site refuses the last form",
         [](Conversion& c) {
             // Only the last form is refused, with a 403 and an XSRF page. The earlier pages
             // succeed, so the refusal is found only at the end of the wizard.
             jirasim::Fault refuse;
             refuse.method = "POST";
             refuse.pathPattern = "ConvertSubTaskConvert\\.jspa$";
             refuse.times = 0;
             refuse.status = 403;
             refuse.body = "<html><body>XSRF Security Token Missing</body></html>";
             c.run.to->AddFault(refuse);
         },
         nullptr},
        {"epic status field not configured",
         [](Conversion& c) { c.run.config["serverTo"]["customFields"].erase("epicStatus"); },
         "Unable to convert issue into subtask/task. Skipping conversion for TGT-2: Epic Status "
         "custom field on target system is not set. Please check configuration."},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // An epic on the source whose target is still a sub-task, so each case is a sub-task that
        // fails to become an epic.
        Conversion c(
            SeedIssue("Epic",
                      "Release",
                      {{"key", "SRC-2"}, {"customfields", {{kEpicNameField, "Release"}}}}),
            SeedIssue("Sub-task", "Release (epic:SRC-2)", {{"key", "TGT-2"}, {"parent", "TGT-1"}}));
        ASSERT_TRUE(c.run.from && c.run.to);
        tc.spoil(c);

        const testing::RunResult result = c.run.Push();
        // The skipped issue makes the run end with status 1.
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_EQ(Field(*c.run.to, "TGT-2", "issuetype")["name"], "Sub-task");
        EXPECT_TRUE(c.run.to->Journal("PUT", "/issue/TGT-2").empty()) << "no edit";
        EXPECT_FALSE(c.run.to->Journal("PUT", "/issue/TGT-1").empty()) << "the others go on";
        // An epic is pushed twice a run, with the epics and then with all issues: each time
        // the conversion is tried again and refused again.
        EXPECT_EQ(
            LogLines(result,
                     "MIRRANT ERROR - generating Edit Issue Data - TGT-2 ERROR: Convert issue "
                     "into subtask/task was not successful. Skipping conversion/updates for "
                     "TGT-2. \n")
                .size(),
            2u);
        const auto warnings = LogLines(result, "Unable to convert issue into subtask/task");
        // Zero or two, one per try, as with the error line above.
        EXPECT_EQ(warnings.size(), tc.wantWarning == nullptr ? 0u : 2u);
        for (const Json& warning : warnings) {
            EXPECT_EQ(warning["msg"], tc.wantWarning);
            EXPECT_EQ(warning["level"], "warning");
        }
    }
}

TEST(Conversion, NoPageIsLoadedWithoutAChangeOfKindOrWithoutASyncedParent) {
    struct Case {
        const char* name;
        Json source;
        Json target;
        int wantStatus;
        const char* wantError; // nullptr: none
    };

    // In the third case the parent SRC-3 is the unmapped Bug, which has no target issue. The run
    // fails for that issue with a named error instead of opening the wizard.
    const Case cases[] = {
        {"standard stays standard",
         SeedIssue("Task", "Child", {{"key", "SRC-2"}}),
         SeedIssue("Story", "Child (SRC-2)", {{"key", "TGT-2"}}),
         0,
         nullptr},
        {"sub-task stays sub-task",
         SeedIssue("Sub-task", "Child", {{"key", "SRC-2"}, {"parent", "SRC-1"}}),
         SeedIssue("Sub-task", "Child (SRC-2)", {{"key", "TGT-2"}, {"parent", "TGT-1"}}),
         0,
         nullptr},
        {"parent never synced",
         SeedIssue("Sub-task", "Child", {{"key", "SRC-2"}, {"parent", "SRC-3"}}),
         SeedIssue("Task", "Child (SRC-2)", {{"key", "TGT-2"}}),
         1,
         "Could not find the Parent Issue - SRC-3."},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Conversion c(tc.source, tc.target);
        ASSERT_TRUE(c.run.from && c.run.to);
        const testing::RunResult result = c.run.Push();
        EXPECT_EQ(result.status, tc.wantStatus) << result.out << result.err;
        // Any wizard page request fails the case, and each one is printed.
        for (const auto& e : pageRequests(*c.run.to)) {
            ADD_FAILURE() << "page loaded: " << entryText(e);
        }
        if (tc.wantError != nullptr) {
            EXPECT_FALSE(LogLines(result, tc.wantError).empty()) << result.out;
            // When the parent is missing the edit of TGT-2 is skipped too, not only its
            // conversion.
            EXPECT_TRUE(c.run.to->Journal("PUT", "/issue/TGT-2").empty());
        }
    }
}

} // namespace
} // namespace quorvex::pushtest
