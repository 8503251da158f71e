// Pushes that sync several pairs at once (--jobs): both sites end exactly as a push of one
// pair at a time leaves them, a pair whose parent or epic is in flight waits for it, and a
// run stopped by an error says exactly how far it got.
#include "core/text.hpp"
#include "support/push_run.hpp"
#include "support/soak_harness.hpp"
#include "support/status_run.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace quorvex::pushtest {
namespace {

// Tasks in the source take turns at these statuses.
const char* const kTaskStatuses[] = {"To Do", "In Progress", "Done", "In Progress"};

// The soak project (epics, stories in them, tasks, sub-tasks, comments, files, versions) over
// more than one page, its tasks in several statuses, with both sites' workflows.
struct JobsSource {
    explicit JobsSource(int count) : soak(MakeSoakSource(31, count)) {
        int tasks = 0;
        for (Json& issue : soak.issues) {
            if (issue.value("issuetype", "") == "Task") {
                issue["status"] = kTaskStatuses[tasks++ % 4];
            }
        }
        AddSourceWorkflow(soak.seedPatch);
        AddTargetWorkflow(targetPatch);
    }

    SoakSource soak;
    Json targetPatch = Json::object();
};

// Two sites and a configuration that brings everything over, statuses both ways.
struct JobsPair {
    JobsPair(bool cloud, const JobsSource& source)
        : run(cloud, source.soak.issues, cloud, {}, source.soak.seedPatch, source.targetPatch) {
        if (run.Started()) {
            ConfigureSoak(run.config);
            run.config["syncSettings"]["workflowStatus"] = WorkflowSettings("two-way");
            run.config["syncSettings"]["workflowStatus"]["mappings"]["workflows"]["tasks"]
                      ["issueTypes"] = {"task", "story", "epic", "sub-task"};
            run.config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
                {"serverPriority", {{"enabled", true}, {"server", "source"}}},
                {"latestStatusChangePriority", {{"enabled", false}}}};
        }
        run.runner.Env("QUORVEX_TEST_NOW", kTestNow);
    }

    // The sync picture with every issue's status on both sites, as text without the times of
    // day in comment headers: the changes between runs are made on each pair of sites at its
    // own moment.
    std::string Picture() const {
        Json picture = SyncPicture(*run.from, *run.to);
        const std::vector<std::string> targets =
            run.to->Search("project = TGT ORDER BY key ASC").value();
        for (const std::string& key : targets) {
            const std::string summary = Field(*run.to, key, "summary").get<std::string>();
            picture["targetStatus"][summary] = StatusOf(*run.to, key);
        }
        const std::vector<std::string> sources =
            run.from->Search("project = SRC ORDER BY key ASC").value();
        for (const std::string& key : sources) {
            picture["sourceStatus"][key] = StatusOf(*run.from, key);
        }
        return std::regex_replace(
            picture.dump(1), std::regex("[0-9]+:[0-9]+(:[0-9]+)? [AP]M"), "<time>");
    }

    // The target issue made from the source issue key.
    std::string TargetOf(const std::string& key) const {
        const std::vector<std::string> targets =
            run.to->Search("project = TGT ORDER BY key ASC").value();
        for (const std::string& target : targets) {
            const std::string summary = Field(*run.to, target, "summary").get<std::string>();
            if (summary.ends_with("(" + key + ")") || summary.ends_with("(epic:" + key + ")")) {
                return target;
            }
        }
        return {};
    }

    testing::RunResult Push(int jobs) { return run.Push({"--jobs", std::to_string(jobs)}); }

    PushRun run;
};

// What changes on both sites between the first run and the second: statuses moved on each
// side (two-way), a new comment.
void changeBothSites(JobsPair& pair) {
    for (const char* key : {"SRC-9", "SRC-12", "SRC-23"}) {
        if (StatusOf(*pair.run.from, key) != ""
            && Field(*pair.run.from, key, "issuetype").value("name", "") == "Task") {
            ASSERT_TRUE(pair.run.from->Transition(key, "31"));
        }
        ASSERT_TRUE(pair.run.from->AddComment(key, std::string("Later word on ") + key));
    }
    for (const char* key : {"SRC-10", "SRC-15"}) {
        const std::string target = pair.TargetOf(key);
        ASSERT_FALSE(target.empty()) << key;
        if (Field(*pair.run.to, target, "issuetype").value("name", "") == "Task") {
            ASSERT_TRUE(pair.run.to->Transition(target, "701"));
        }
    }
}

class Jobs : public ::testing::TestWithParam<bool> {};

TEST_P(Jobs, EightAtOnceLeaveBothSitesAsOneAtATime) {
    const bool cloud = GetParam();
    const JobsSource source(60);
    JobsPair one(cloud, source);
    JobsPair eight(cloud, source);
    ASSERT_TRUE(one.run.Started() && eight.run.Started());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        const testing::RunResult sequential = one.Push(1);
        const testing::RunResult concurrent = eight.Push(8);
        ASSERT_EQ(sequential.status, 0) << sequential.out << sequential.err;
        ASSERT_EQ(concurrent.status, 0) << concurrent.out << concurrent.err;
        EXPECT_EQ(Joined(Duplicates(SyncPicture(*one.run.from, *one.run.to))), "");
        EXPECT_EQ(eight.Picture(), one.Picture());
        const std::vector<std::string> oneLines = sequential.Messages();
        const std::vector<std::string> eightLines = concurrent.Messages();
        ASSERT_FALSE(oneLines.empty());
        ASSERT_FALSE(eightLines.empty());
        EXPECT_EQ(eightLines.back(), oneLines.back()) << "the closing line";
        EXPECT_EQ(concurrent.summary["counts"], sequential.summary["counts"]);
        EXPECT_EQ(LogLines(concurrent, "Syncing up to 8 issues at once").size(), 1u);
        if (round == 1) {
            changeBothSites(one);
            changeBothSites(eight);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, Jobs, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool>& c) {
        return c.param ? std::string("CloudToCloud") : std::string("ServerToServer");
    });

// The lines a pair logs stay together: nothing of another issue comes between the line that
// begins an issue's sync and the line that ends it.
TEST(Jobs, EachIssuesLinesStayTogether) {
    const JobsSource source(12);
    JobsPair pair(false, source);
    ASSERT_TRUE(pair.run.Started());
    const testing::RunResult result = pair.Push(8);
    ASSERT_EQ(result.status, 0) << result.out;
    std::string current;
    std::map<std::string, int> blocks;
    for (const std::string& line : result.Messages()) {
        const size_t at = line.find("based on - SRC-");
        if (line.find("Creating new issue based on - ") != std::string::npos
            && at != std::string::npos) {
            current = line.substr(at + 11);
            current = current.substr(0, current.find(' '));
            ++blocks[current];
            continue;
        }
        if (line.starts_with("Issue created ") && !current.empty()) {
            EXPECT_TRUE(line.ends_with(" for " + current))
                << line << " inside the lines of " << current;
        }
    }
    EXPECT_EQ(blocks.size(), 12u);
}

// Whatever request of a parent's or an epic's sync is slow, the pairs that point at it begin
// only once it has ended: their create finds the target they point at.
TEST(Jobs, APairWaitsForTheParentOrEpicItPointsAt) {
    struct Case {
        const char* name;
        const char* method;
        const char* path; // regex on the target site's paths, or the source's with a "src:"
    };

    const Case cases[] = {
        {"the first create is slow", "POST", "/rest/api/latest/issue$"},
        {"the first identity search is slow", "", "/search"},
        {"the first comment is slow", "POST", "/comment$"},
        {"the first file is slow", "POST", "/attachments$"},
        {"the first link back is slow", "POST", "src:/remotelink$"},
    };
    const std::vector<Json> issues = {
        SeedIssue("Epic",
                  "The epic",
                  {{"key", "SRC-1"},
                   {"customfields", {{kEpicNameField, "E"}}},
                   {"comments", {{{"body", "on the epic"}}}}}),
        SeedIssue("Task",
                  "The task",
                  {{"key", "SRC-2"},
                   {"comments", {{{"body", "on the task"}}}},
                   {"attachments", {{{"filename", "t.txt"}, {"content", "task file"}}}}}),
        SeedIssue("Story",
                  "The story",
                  {{"key", "SRC-3"}, {"customfields", {{kEpicLinkField, "SRC-1"}}}}),
        SeedIssue("Sub-task", "The sub-task", {{"key", "SRC-4"}, {"parent", "SRC-2"}}),
        SeedIssue("Sub-task", "Another sub-task", {{"key", "SRC-5"}, {"parent", "SRC-2"}}),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRun run(false, issues);
        ASSERT_TRUE(run.Started());
        ConfigureSoak(run.config);
        run.config["pushJQL"] = "project = SRC ORDER BY key ASC";
        run.runner.Env("QUORVEX_TEST_NOW", kTestNow);
        std::string path = c.path;
        jirasim::Site& slowed = path.starts_with("src:") ? *run.from : *run.to;
        if (path.starts_with("src:")) {
            path = path.substr(4);
        }
        jirasim::Fault slow;
        slow.method = c.method;
        slow.pathPattern = path;
        slow.latency = std::chrono::milliseconds(300);
        slowed.AddFault(slow);

        // The configured JQL's limit of five is what lets one page hold them all.
        const testing::RunResult result = run.Push({"--jobs", "8"});
        ASSERT_EQ(result.status, 0) << result.out;
        std::map<std::string, size_t> createdAt;
        const auto journal = run.to->Journal();
        for (size_t i = 0; i < journal.size(); ++i) {
            if (journal[i].method == "POST" && journal[i].path.ends_with("/rest/api/latest/issue")
                && journal[i].status == 201) {
                const std::string summary =
                    Json::parse(journal[i].body)["fields"].value("summary", "");
                createdAt[summary.substr(summary.rfind('(') + 1, 5)] = i;
            }
        }
        ASSERT_EQ(createdAt.size(), 5u);
        EXPECT_LT(createdAt["SRC-1"], createdAt["SRC-3"]) << "the epic before its story";
        EXPECT_LT(createdAt["SRC-2"], createdAt["SRC-4"]) << "the parent before its sub-task";
        EXPECT_LT(createdAt["SRC-2"], createdAt["SRC-5"]);
        // The parent's whole sync came first: its last write to its target is before the
        // sub-task's first request about itself.
        const std::string parentTarget = KeysWithSummary(*run.to, "TGT", "The task (SRC-2)").at(0);
        size_t parentLast = createdAt["SRC-2"];
        size_t childFirst = journal.size();
        for (size_t i = 0; i < journal.size(); ++i) {
            if (journal[i].path.find("/issue/" + parentTarget + "/") != std::string::npos
                && journal[i].method != "GET") {
                parentLast = i;
            }
            const std::string text = journal[i].path + "?" + journal[i].query + journal[i].body;
            if (text.find("SRC-4") != std::string::npos) {
                childFirst = std::min(childFirst, i);
            }
        }
        EXPECT_LT(parentLast, childFirst);
        EXPECT_EQ(
            Field(*run.to, KeysWithSummary(*run.to, "TGT", "The sub-task (SRC-4)").at(0), "parent")
                .value("key", ""),
            KeysWithSummary(*run.to, "TGT", "The task (SRC-2)").at(0));
    }
}

// A task in Review: a status the mappings leave out, which ends the run at its status step.
Json unmappedTask(const std::string& key, const std::string& summary) {
    return SeedIssue("Task", summary, {{"key", key}, {"status", "Review"}});
}

// A run stopped by an error counts exactly the pairs that ended: a page's pairs have all
// ended before the next page is read, and the one that failed is not counted.
TEST(Jobs, AFatalErrorOnTheLastPageCountsEveryPairBeforeIt) {
    JobsSource source(51);
    // The last issue is on a page of its own: a task, so that its status is synced.
    source.soak.issues.back() = unmappedTask("SRC-51", "The last task");
    JobsPair pair(false, source);
    ASSERT_TRUE(pair.run.Started());
    const testing::RunResult result = pair.Push(8);
    EXPECT_EQ(result.status, 1) << result.out;
    const auto entries = result.Entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2].value("level", ""), "fatal");
    EXPECT_EQ(entries.back().value("msg", ""),
              "Push stopped by an error after 50 of 51 issues: 50 issues created, 0 updated, 0 "
              "unchanged, 0 skipped, 0 failed");
    EXPECT_EQ(IssueCount(*pair.run.to, "TGT"), 51u) << "the last one's target was made";
}

// With every worker busy when the error comes, the others stop at their next request; what
// the closing line counts ended whole, and the next run syncs the rest.
TEST(Jobs, AFatalErrorStopsEveryWorkerAndCountsOnlyThePairsThatEnded) {
    JobsSource source(16);
    // An issue of the second pass that nothing depends on.
    std::string failing;
    for (Json& issue : source.soak.issues) {
        if (issue.value("issuetype", "") == "Task" && failing.empty()) {
            failing = issue.value("key", "");
            issue["status"] = "Review";
        }
    }
    ASSERT_FALSE(failing.empty());
    JobsPair busy(false, source);
    ASSERT_TRUE(busy.run.Started());
    const testing::RunResult stopped = busy.Push(8);
    EXPECT_EQ(stopped.status, 1) << stopped.out;
    const RunCounts partial = CountsOf(stopped);
    EXPECT_EQ(partial.ending, "stopped");
    const auto entries = stopped.Entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2].value("level", ""), "fatal");
    const int counted =
        partial.created + partial.updated + partial.unchanged + partial.skipped + partial.failed;
    EXPECT_TRUE(entries.back().value("msg", "").starts_with(
        Sprintf("Push stopped by an error after %d of 16 issues", counted)))
        << entries.back().value("msg", "");
    EXPECT_LT(partial.created, 16);
    EXPECT_EQ(stopped.summary["counts"].value("created", -1), partial.created);
    // Every pair counted ended whole: its source links to its target.
    int linked = 0;
    for (int n = 1; n <= 16; ++n) {
        if (!busy.run.from->RemoteLinks(Sprintf("SRC-%d", n)).empty()) {
            ++linked;
        }
    }
    EXPECT_GE(linked, partial.created);

    ASSERT_TRUE(busy.run.from->Transition(failing, "21"));
    const testing::RunResult again = busy.Push(8);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(Joined(Duplicates(SyncPicture(*busy.run.from, *busy.run.to))), "");
    EXPECT_EQ(IssueCount(*busy.run.to, "TGT"), 16u);
}

} // namespace
} // namespace quorvex::pushtest
