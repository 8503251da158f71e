// Incremental pushIssues runs between two jira-sim sites: a pair nobody touched since its last
// sync costs no request of its own, a pair somebody touched on either site is synced, and the
// end state is the one full runs reach.
#include "core/text.hpp"
#include "support/status_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <regex>

namespace quorvex::pushtest {
namespace {

using namespace std::chrono_literals;

// Three tasks with a comment each, synced with comments both ways, files from the source,
// statuses both ways, the sync-back marker and remote links on both sides.
class Pairs : public StatusRun {
public:
    explicit Pairs(bool targetCloud = false)
        : StatusRun({withComment(StatusTask("SRC-1", "Fix login", "1", 1), "First"),
                     withComment(StatusTask("SRC-2", "Billing", "1", 2), "Second"),
                     withComment(StatusTask("SRC-3", "Reports", "1", 3), "Third")},
                    {},
                    "two-way",
                    targetCloud) {
        if (!Started()) {
            return;
        }
        config["syncSettings"]["workflowStatus"]["conflictResolution"] = {
            {"latestStatusChangePriority", {{"enabled", true}}}};
        config["serverFrom"]["syncComments"] = "two-way";
        config["serverFrom"]["syncAttachments"] = "one-way";
        config["serverFrom"]["syncIssueKeyOnSummary"] = true;
        config["serverFrom"]["createTargetRemoteLink"] = true;
    }

    // Moves both sites' clocks on by that much: a change made a while after the last one.
    void Advance(std::chrono::seconds by) {
        m_sourceSkew += by;
        m_targetSkew += by;
        from->SetClockSkew(m_sourceSkew);
        to->SetClockSkew(m_targetSkew);
    }

    void SourceBehind(std::chrono::seconds by) {
        m_sourceSkew -= by;
        from->SetClockSkew(m_sourceSkew);
    }

    // The target of a source issue, by the summary the push gives it.
    std::string TargetOf(const std::string& sourceKey) const {
        const std::map<std::string, std::string> summaries = {
            {"SRC-1", "Fix login"}, {"SRC-2", "Billing"}, {"SRC-3", "Reports"}};
        auto keys = KeysWithSummary(*to, "TGT", summaries.at(sourceKey) + " (" + sourceKey + ")");
        return keys.size() == 1 ? keys[0] : std::string();
    }

private:
    std::chrono::seconds m_sourceSkew{0};
    std::chrono::seconds m_targetSkew{0};

    static Json withComment(Json issue, const std::string& body) {
        issue["comments"] = {{{"author", "alice"}, {"body", body}}};
        issue["description"] = "Original";
        return issue;
    }
};

std::string summaryLine(const testing::RunResult& run) {
    const auto lines = LogLines(run, "Push finished:");
    return lines.size() == 1 ? lines[0]["msg"].get<std::string>() : std::string("none");
}

bool isSearch(const jirasim::JournalEntry& e) {
    return e.path.find("/search") != std::string::npos;
}

// The requests of a site other than searches and the metadata a run reads once (project,
// create metadata): reads of one issue and writes of any kind.
std::vector<std::string> perIssueRequests(const jirasim::Site& site) {
    std::vector<std::string> out;
    for (const auto& e : site.Journal()) {
        const bool once = e.method == "GET"
                          && (e.path.find("/createmeta") != std::string::npos
                              || e.path.find("/project/") != std::string::npos);
        if (!isSearch(e) && !once) {
            out.push_back(e.method + " " + e.path);
        }
    }
    return out;
}

std::vector<std::string> perIssueWrites(const jirasim::Site& site, const char* method) {
    std::vector<std::string> out;
    for (const auto& e : site.Journal(method, "/issue/")) {
        out.push_back(e.method + " " + e.path);
    }
    return out;
}

size_t searchesOf(const jirasim::Site& site) {
    const auto journal = site.Journal();
    return static_cast<size_t>(std::ranges::count_if(journal, isSearch));
}

// The requests that name an issue of keys in their path.
std::vector<std::string> requestsAbout(const jirasim::Site& site,
                                       const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const auto& e : site.Journal()) {
        for (const std::string& key : keys) {
            if (e.path.find("/" + key + "/") != std::string::npos || e.path.ends_with("/" + key)) {
                out.push_back(e.method + " " + e.path);
            }
        }
    }
    return out;
}

std::vector<std::string> commentBodies(const jirasim::Site& site, const std::string& key) {
    std::vector<std::string> bodies;
    for (const Json& c : site.Comments(key)) {
        bodies.push_back(c.value("body", ""));
    }
    return bodies;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
    return std::ranges::any_of(
        texts, [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::vector<std::string> attachmentNames(const jirasim::Site& site, const std::string& key) {
    std::vector<std::string> names;
    for (const Json& a : site.Attachments(key)) {
        names.push_back(a.value("filename", ""));
    }
    return names;
}

// Runs the first sync and the rerun that must find every pair unchanged.
void syncAndConverge(Pairs& run) {
    const testing::RunResult first = run.Push();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_EQ(summaryLine(first),
              "Push finished: 3 issues created, 0 updated, 0 unchanged, 0 skipped, 0 failed");
    run.from->ClearJournal();
    run.to->ClearJournal();
    const testing::RunResult second = run.Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    ASSERT_EQ(summaryLine(second),
              "Push finished: 0 issues created, 0 updated, 3 unchanged, 0 skipped, 0 failed");
}

TEST(Incremental, RerunWithNothingChangedSendsNoWriteAndNoPerIssueRead) {
    for (const bool targetCloud : {false, true}) {
        SCOPED_TRACE(targetCloud ? "Cloud target" : "Server target");
        Pairs run(targetCloud);
        ASSERT_TRUE(run.from && run.to);
        syncAndConverge(run);
        EXPECT_EQ(perIssueRequests(*run.from), std::vector<std::string>{});
        EXPECT_EQ(perIssueRequests(*run.to), std::vector<std::string>{});
        // The source pages of both passes (the epics' is empty; the issues' total tells that
        // no page follows), and one search for the targets of the page.
        EXPECT_EQ(searchesOf(*run.from), 2u);
        EXPECT_EQ(searchesOf(*run.to), 1u);
    }
}

// A person changes one pair after its sync; the next run syncs that pair alone, and the run
// after that finds every pair unchanged again. Also with the source site's clock 30 s behind
// and the change made a second after the sync.
TEST(Incremental, PicksUpWhatAPersonChangedOnEitherSiteAndNothingElse) {
    struct Case {
        const char* name;
        std::function<void(Pairs&, const std::string& target)> change;
        std::function<void(Pairs&, const std::string& target)> check;
    };

    const Case cases[] = {
        {"source field",
         [](Pairs& r, const std::string&) {
             ASSERT_TRUE(r.from->EditIssue(
                 "SRC-1", {{"fields", {{"description", "Users see 500"}}}}, "alice"));
         },
         [](Pairs& r, const std::string& target) {
             EXPECT_EQ(Field(*r.to, target, "description"), "Users see 500");
         }},
        {"target field, restored",
         [](Pairs& r, const std::string& target) {
             ASSERT_TRUE(r.to->EditIssue(
                 target, {{"fields", {{"description", "Somebody's text"}}}}, "alice"));
         },
         [](Pairs& r, const std::string& target) {
             EXPECT_EQ(Field(*r.to, target, "description"), "Original");
         }},
        {"comment on the source",
         [](Pairs& r, const std::string&) {
             ASSERT_TRUE(r.from->AddComment("SRC-1", "Seen again today", "alice"));
         },
         [](Pairs& r, const std::string& target) {
             EXPECT_TRUE(anyContains(commentBodies(*r.to, target), "Seen again today"));
         }},
        {"comment on the target",
         [](Pairs& r, const std::string& target) {
             ASSERT_TRUE(r.to->AddComment(target, "Fixed on our side", "bob"));
         },
         [](Pairs& r, const std::string&) {
             EXPECT_TRUE(anyContains(commentBodies(*r.from, "SRC-1"), "Fixed on our side"));
         }},
        {"status on the source",
         [](Pairs& r, const std::string&) {
             ASSERT_TRUE(r.from->Transition("SRC-1", "21", "alice"));
         },
         [](Pairs& r, const std::string& target) { EXPECT_EQ(StatusOf(*r.to, target), "Doing"); }},
        {"status on the target",
         [](Pairs& r, const std::string& target) {
             ASSERT_TRUE(r.to->Transition(target, "711", "bob"));
         },
         [](Pairs& r, const std::string&) {
             EXPECT_EQ(StatusOf(*r.from, "SRC-1"), "In Progress");
         }},
        {"file on the source",
         [](Pairs& r, const std::string&) {
             ASSERT_TRUE(r.from->AddAttachment("SRC-1", "trace.txt", "stack", "alice"));
         },
         [](Pairs& r, const std::string& target) {
             EXPECT_TRUE(anyContains(attachmentNames(*r.to, target), "trace.txt"));
         }},
    };
    for (const bool skewed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (skewed ? ", source clock 30 s behind" : ""));
            Pairs run;
            ASSERT_TRUE(run.from && run.to);
            if (skewed) {
                run.SourceBehind(30s);
            }
            syncAndConverge(run);
            const std::string target = run.TargetOf("SRC-1");
            ASSERT_FALSE(target.empty());
            run.Advance(1s);
            c.change(run, target);
            run.from->ClearJournal();
            run.to->ClearJournal();
            const testing::RunResult picked = run.Push();
            ASSERT_EQ(picked.status, 0) << picked.out << picked.err;
            EXPECT_EQ(summaryLine(picked),
                      "Push finished: 0 issues created, 1 updated, 2 unchanged, 0 skipped, 0 "
                      "failed");
            c.check(run, target);
            // The links of a pair whose last sync was complete are where it left them.
            EXPECT_TRUE(run.from->Journal("GET", "/remotelink").empty());
            EXPECT_TRUE(run.to->Journal("GET", "/remotelink").empty());
            EXPECT_EQ(requestsAbout(*run.from, {"SRC-2", "SRC-3"}), std::vector<std::string>{});
            EXPECT_EQ(requestsAbout(*run.to, {run.TargetOf("SRC-2"), run.TargetOf("SRC-3")}),
                      std::vector<std::string>{});
            const testing::RunResult after = run.Push();
            ASSERT_EQ(after.status, 0) << after.out << after.err;
            EXPECT_EQ(summaryLine(after),
                      "Push finished: 0 issues created, 0 updated, 3 unchanged, 0 skipped, 0 "
                      "failed")
                << picked.out;
        }
    }
}

// A run that writes nothing to the source site (one way, no link or marker there) takes each
// source's state from its page: no read back and no account read on the source. A change made
// after the page was read, while the run is under way, is still picked up by the next run.
TEST(Incremental, WithoutWritesToTheSourceThePageIsTheSourceState) {
    std::vector<Json> sources;
    for (const char* key : {"SRC-1", "SRC-2", "SRC-3"}) {
        sources.push_back(SeedIssue(
            "Task", std::string("Task ") + key, {{"key", key}, {"description", "Original"}}));
    }
    PushRun run(false, sources);
    ASSERT_TRUE(run.from && run.to);
    std::atomic<bool> edited{false};
    run.to->SetRequestHook([&](const jirasim::JournalEntry& e) {
        if (e.method == "POST" && e.path.ends_with("/issue") && !edited.exchange(true)) {
            run.from->SetClockSkew(5s);
            EXPECT_TRUE(run.from->EditIssue(
                "SRC-3", {{"fields", {{"description", "Changed meanwhile"}}}}, "alice"));
        }
    });
    const testing::RunResult first = run.Push();
    run.to->SetRequestHook({});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_TRUE(edited.load());
    EXPECT_EQ(summaryLine(first),
              "Push finished: 3 issues created, 0 updated, 0 unchanged, 0 skipped, 0 failed");
    // The two source pages (epics, issues), nothing else read on the source.
    EXPECT_EQ(searchesOf(*run.from), 2u);
    EXPECT_TRUE(run.from->Journal("GET", "/myself").empty());

    const testing::RunResult second = run.Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(summaryLine(second),
              "Push finished: 0 issues created, 1 updated, 2 unchanged, 0 skipped, 0 failed");
    const auto target = KeysWithSummary(*run.to, "TGT", "Task SRC-3 (SRC-3)");
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(Field(*run.to, target[0], "description"), "Changed meanwhile");
    const testing::RunResult third = run.Push();
    EXPECT_EQ(summaryLine(third),
              "Push finished: 0 issues created, 0 updated, 3 unchanged, 0 skipped, 0 failed");
}

TEST(Incremental, APairWithoutAReadableStateIsSyncedInFull) {
    const std::pair<const char*, Json> properties[] = {
        {"no state", {{"lastSync", "2024-01-01T00:00:00.000+0000"}}},
        {"not an object", "garbage"},
        {"state without times", {{"pairState", {{"targetKey", "TGT-1"}}}}},
        {"unreadable time",
         {{"pairState",
           {{"targetKey", "TGT-1"}, {"sourceUpdated", "yesterday"}, {"targetUpdated", "now"}}}}},
    };
    for (const auto& [name, property] : properties) {
        SCOPED_TRACE(name);
        Pairs run;
        ASSERT_TRUE(run.from && run.to);
        syncAndConverge(run);
        ASSERT_TRUE(run.from->SetProperty("SRC-2", "mirrantIssueProperty", property));
        const testing::RunResult rerun = run.Push();
        ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
        EXPECT_EQ(summaryLine(rerun),
                  "Push finished: 0 issues created, 1 updated, 2 unchanged, 0 skipped, 0 failed");
        EXPECT_TRUE(run.from->Property("SRC-2", "mirrantIssueProperty")->contains("pairState"));
    }
}

TEST(Incremental, AFullRunSyncsEveryPair) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool configured;
        const char* modeLine;
        const char* summary;
    };

    const char* const all =
        "Push finished: 0 issues created, 3 updated, 0 unchanged, 0 skipped, 0 failed";
    const Case cases[] = {
        {"--full", {"--full"}, false, "Full run: every issue is synced, as --full asks", all},
        {"fullSync",
         {},
         true,
         "Full run: every issue is synced, as syncSettings.fullSync asks",
         all},
        // Issues named on the command line are wanted synced, changed or not.
        {"--issue",
         {"--issue", "SRC-3"},
         false,
         "Full run: the issues the command line selects (--issue, --jql) are synced whether or "
         "not they changed",
         "Push finished: 0 issues created, 1 updated, 0 unchanged, 0 skipped, 0 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pairs run;
        ASSERT_TRUE(run.from && run.to);
        syncAndConverge(run);
        const std::string target = run.TargetOf("SRC-3");
        // Drift Jira does not record as a change: only a full run repairs it.
        ASSERT_TRUE(run.to->SetProperty(target, "mirrantIssueProperty", "drift"));
        run.config["syncSettings"]["fullSync"] = c.configured;
        run.from->ClearJournal();
        run.to->ClearJournal();
        const testing::RunResult full = run.Push(c.args);
        ASSERT_EQ(full.status, 0) << full.out << full.err;
        EXPECT_EQ(summaryLine(full), c.summary);
        EXPECT_EQ(LogLines(full, c.modeLine).size(), 1u);
        // A full run looks at the links again: one a person removed is put back.
        EXPECT_FALSE(run.to->Journal("GET", "/remotelink").empty());
        EXPECT_FALSE(run.from->Journal("GET", "/remotelink").empty());
        EXPECT_TRUE(run.to->Property(target, "mirrantIssueProperty")->is_object());
        run.config["syncSettings"]["fullSync"] = false;
        const testing::RunResult next = run.Push();
        EXPECT_EQ(LogLines(next, "Incremental run: ").size(), 1u);
        EXPECT_EQ(summaryLine(next),
                  "Push finished: 0 issues created, 0 updated, 3 unchanged, 0 skipped, 0 failed");
    }
}

// A pair synced again (here by a full run) whose target already holds every field the edit
// would send gets no edit: each kind of field is compared as Jira keeps it. A changed value is
// still sent.
TEST(Incremental, AnEditTheTargetAlreadyHoldsIsNotSent) {
    struct Case {
        const char* name;
        Json fields;     // of the source issue, in the seed's form
        Json serverFrom; // configuration members
    };

    const Case cases[] = {
        {"summary, description and type", Json::object(), Json::object()},
        {"description with CRLF line endings, which Jira keeps as LF",
         {{"description", "First line\r\nSecond line\r\n"}},
         Json::object()},
        {"priority", {{"priority", "High"}}, {{"syncPriorities", true}}},
        {"assignee and reporter",
         {{"assignee", "sync"}, {"reporter", "sync"}},
         {{"syncPeopleFields", {{"assignee", true}, {"reporter", true}}}}},
        {"versions, components and labels in another order",
         {{"fixVersions", {"2.0", "1.0"}},
          {"versions", {"1.0"}},
          {"components", {"Frontend", "Backend"}},
          {"labels", {"zeta", "alpha"}}},
         {{"syncOtherSystemFields", true},
          {"syncOtherSystemFieldsList",
           {{"fixVersion", true},
            {"affectsVersion", true},
            {"component", true},
            {"labels", true},
            {"labelsOptions", {{"overrideTargetLabels", true}}},
            {"fixVersionOptions", {{"overrideTargetVersions", true}}},
            {"affectsVersionOptions", {{"overrideTargetVersions", true}}}}}}},
    };
    const Json project = {{"components", {"Backend", "Frontend"}}, {"versions", {"1.0", "2.0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json source = c.fields;
        source["key"] = "SRC-1";
        Json sourcePatch = {{"projects", {project}}};
        sourcePatch["projects"][0]["key"] = "SRC";
        sourcePatch["projects"][0]["name"] = "SRC project";
        Json targetPatch = {{"projects", {project}}};
        targetPatch["projects"][0]["key"] = "TGT";
        targetPatch["projects"][0]["name"] = "TGT project";
        PushRun run(
            false, {SeedIssue("Task", "Held", source)}, false, {}, sourcePatch, targetPatch);
        ASSERT_TRUE(run.from && run.to);
        run.config["serverFrom"].update(c.serverFrom);
        const testing::RunResult first = run.Push();
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        ASSERT_EQ(summaryLine(first),
                  "Push finished: 1 issues created, 0 updated, 0 unchanged, 0 skipped, 0 failed");

        run.to->ClearJournal();
        const testing::RunResult full = run.Push({"--full"});
        ASSERT_EQ(full.status, 0) << full.out << full.err;
        EXPECT_EQ(summaryLine(full),
                  "Push finished: 0 issues created, 1 updated, 0 unchanged, 0 skipped, 0 failed");
        // Neither an edit nor a property write: the target's property names its source.
        EXPECT_EQ(perIssueWrites(*run.to, "PUT"), std::vector<std::string>{}) << full.out;
        EXPECT_EQ(LogLines(full, "TGT-1 already holds every field of SRC-1; no edit sent").size(),
                  1u);

        ASSERT_TRUE(run.from->EditIssue("SRC-1", {{"fields", {{"description", "Changed"}}}}));
        run.to->ClearJournal();
        const testing::RunResult changed = run.Push({"--full"});
        ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
        EXPECT_EQ(run.to->Journal("PUT", "/issue/TGT-1").size(), 1u);
        EXPECT_EQ(Field(*run.to, "TGT-1", "description"), "Changed");
    }
}

// What a person sees of a site's project: per issue its summary, description, status,
// comments and files, with numbers (ids and times in the headers of copies) left out; in the
// order of the summaries, as issues synced at once get their keys in any order.
std::string siteState(const jirasim::Site& site, const std::string& project) {
    std::vector<std::string> lines;
    auto keys = site.Search("project = " + project + " ORDER BY key ASC");
    for (const std::string& key : keys ? *keys : std::vector<std::string>{}) {
        auto comments = commentBodies(site, key);
        auto files = attachmentNames(site, key);
        std::ranges::sort(comments);
        std::ranges::sort(files);
        std::string line = Field(site, key, "summary").dump() + " | " + key + " | "
                           + Field(site, key, "description").dump() + " | " + StatusOf(site, key);
        for (const auto& c : comments) {
            line += " | c:" + c;
        }
        for (const auto& f : files) {
            line += " | f:" + f;
        }
        lines.push_back(std::regex_replace(line, std::regex("[0-9]+"), "#") + "\n");
    }
    std::ranges::sort(lines);
    std::string out;
    for (const std::string& line : lines) {
        out += line;
    }
    return out;
}

// The same random changes between runs, incremental runs on one pair of sites and full runs on
// an identical pair: both end in the same state.
TEST(Incremental, EndsWhereFullRunsEnd) {
    Pairs incremental;
    Pairs full;
    ASSERT_TRUE(incremental.from && incremental.to && full.from && full.to);
    std::mt19937 random(20261215);
    const std::vector<std::string> sources = {"SRC-1", "SRC-2", "SRC-3"};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(Sprintf("round %d", round));
        if (round > 0) {
            for (int n = 0; n < 2; ++n) {
                const std::string source = sources[random() % sources.size()];
                const int kind = static_cast<int>(random() % 6);
                const std::string text = Sprintf("change %d.%d", round, n);
                for (Pairs* run : {&incremental, &full}) {
                    const std::string target = run->TargetOf(source);
                    run->Advance(1s);
                    switch (kind) {
                    case 0:
                        ASSERT_TRUE(run->from->EditIssue(
                            source, {{"fields", {{"description", text}}}}, "alice"));
                        break;
                    case 1:
                        ASSERT_TRUE(run->to->EditIssue(
                            target, {{"fields", {{"description", text}}}}, "bob"));
                        break;
                    case 2:
                        ASSERT_TRUE(run->from->AddComment(source, text, "alice"));
                        break;
                    case 3:
                        ASSERT_TRUE(run->to->AddComment(target, text, "bob"));
                        break;
                    case 4:
                        ASSERT_TRUE(
                            run->from->Transition(source, round % 2 ? "21" : "11", "alice"));
                        break;
                    default:
                        ASSERT_TRUE(run->from->AddAttachment(source, text + ".txt", text, "alice"));
                        break;
                    }
                }
            }
        }
        const testing::RunResult a = incremental.Push();
        const testing::RunResult b = full.Push({"--full"});
        ASSERT_EQ(a.status, 0) << a.out << a.err;
        ASSERT_EQ(b.status, 0) << b.out << b.err;
        EXPECT_EQ(siteState(*incremental.from, "SRC"), siteState(*full.from, "SRC"));
        EXPECT_EQ(siteState(*incremental.to, "TGT"), siteState(*full.to, "TGT"));
    }
}

} // namespace
} // namespace quorvex::pushtest
