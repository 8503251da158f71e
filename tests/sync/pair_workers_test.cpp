#include "config/config.hpp"
#include "core/clock.hpp"
#include "core/stop_flag.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "sync/pair_workers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::sync {
namespace {

jira::Issue
workerIssue(const std::string& key, const std::string& parent = {}, const std::string& epic = {}) {
    jira::Issue issue;
    issue.Key = key;
    issue.Fields.emplace();
    if (!parent.empty()) {
        issue.Fields->Parent.emplace();
        issue.Fields->Parent->Key = parent;
    }
    if (!epic.empty()) {
        issue.Fields->Custom["customfield_2"] = epic;
    }
    return issue;
}

// A run context with jobs workers, the epic link in customfield_2, and the events of the
// pairs it syncs: "start KEY" and "end KEY" in the order they happened.
struct WorkerRun {
    explicit WorkerRun(int jobs) : ctx(conf(), settings, clock) {
        ctx.jobs = jobs;
        ctx.stop = &stop;
    }

    static const config::Config& conf() {
        static const config::Config c = [] {
            config::Config made;
            made.serverFrom.customFields.epicLink = "customfield_2";
            return made;
        }();
        return c;
    }

    void Note(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }

    // Blocks until event has happened.
    void AwaitEvent(const std::string& event) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return std::ranges::find(events, event) != events.end(); });
    }

    size_t IndexOf(const std::string& event) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::ranges::find(events, event) - events.begin());
    }

    config::Settings settings;
    FakeClock clock;
    StopFlag stop;
    run::PushContext ctx;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
};

TEST(PairWorkers, NamesTheParentAndTheEpicAPairPointsAt) {
    WorkerRun run(1);
    EXPECT_EQ(PairDependencies(run.ctx, workerIssue("S-3", "S-1", "S-2")),
              (std::vector<std::string>{"S-1", "S-2"}));
    EXPECT_TRUE(PairDependencies(run.ctx, workerIssue("S-4")).empty());
}

// The epic's pair holds on until an unrelated pair has begun, so that they surely overlap;
// its story, and the sub-task of another, begin only after what they point at has ended.
TEST(PairWorkers, APairBeginsOnlyOnceTheEarlierPairItPointsAtHasEnded) {
    WorkerRun run(4);
    const std::vector<jira::Issue> issues = {workerIssue("S-1"),
                                             workerIssue("S-2", "", "S-1"),
                                             workerIssue("S-3"),
                                             workerIssue("S-4", "S-3"),
                                             workerIssue("S-5")};
    SyncPagePairs(run.ctx, issues, [&](size_t i) {
        const std::string& key = issues[i].Key;
        run.Note("start " + key);
        if (key == "S-1") {
            run.AwaitEvent("start S-5");
        }
        run.Note("end " + key);
    });
    ASSERT_EQ(run.events.size(), 10u);
    EXPECT_LT(run.IndexOf("end S-1"), run.IndexOf("start S-2"));
    EXPECT_LT(run.IndexOf("end S-3"), run.IndexOf("start S-4"));
    EXPECT_LT(run.IndexOf("start S-5"), run.IndexOf("end S-1")) << "the others did not wait";
}

TEST(PairWorkers, OneJobSyncsThePairsInOrderOnTheCallingThread) {
    WorkerRun run(1);
    const std::vector<jira::Issue> issues = {workerIssue("S-1"), workerIssue("S-2", "S-1")};
    const auto caller = std::this_thread::get_id();
    SyncPagePairs(run.ctx, issues, [&](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        run.Note("sync " + issues[i].Key);
    });
    EXPECT_EQ(run.events, (std::vector<std::string>{"sync S-1", "sync S-2"}));
}

// A stop while a pair waits for the one it points at: neither it nor the pairs that wait for
// it begin, and the page ends.
TEST(PairWorkers, AStopWhileAPairWaitsEndsThePage) {
    WorkerRun run(4);
    const std::vector<jira::Issue> issues = {workerIssue("S-1"),
                                             workerIssue("S-2", "", "S-1"),
                                             workerIssue("S-3", "S-2"),
                                             workerIssue("S-4")};
    SyncPagePairs(run.ctx, issues, [&](size_t i) {
        run.Note("sync " + issues[i].Key);
        if (issues[i].Key == "S-1") {
            run.AwaitEvent("sync S-4");
            run.stop.Request(15);
        }
    });
    EXPECT_EQ(std::set<std::string>(run.events.begin(), run.events.end()),
              (std::set<std::string>{"sync S-1", "sync S-4"}));
    EXPECT_TRUE(run.ctx.interrupted.load());
}

// A fatal error on one worker is thrown on the calling thread once the others have stopped,
// and the run's error flag is the pairs' flags merged.
TEST(PairWorkers, AFatalErrorOfAWorkerIsThrownOnTheCallingThread) {
    WorkerRun run(3);
    const std::vector<jira::Issue> issues = {workerIssue("S-1"), workerIssue("S-2")};
    EXPECT_THROW(SyncPagePairs(run.ctx,
                               issues,
                               [&](size_t i) {
                                   if (issues[i].Key == "S-2") {
                                       throw log::FatalExit();
                                   }
                               }),
                 log::FatalExit);

    WorkerRun flagged(3);
    SyncPagePairs(flagged.ctx, issues, [&](size_t i) {
        run::PairErrorFlag pair(flagged.ctx.mirrantErrorDetected);
        if (issues[i].Key == "S-1") {
            flagged.ctx.mirrantErrorDetected = true;
        }
        flagged.Note(issues[i].Key + (flagged.ctx.mirrantErrorDetected ? " failed" : " clean"));
    });
    EXPECT_EQ(std::set<std::string>(flagged.events.begin(), flagged.events.end()),
              (std::set<std::string>{"S-1 failed", "S-2 clean"}));
    EXPECT_TRUE(flagged.ctx.mirrantErrorDetected);
}

} // namespace
} // namespace quorvex::sync
