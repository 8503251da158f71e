// Runs as a scheduler starts them: overlapping runs of one pair of projects, a stop signal at
// any point of a push, the summary file a monitor reads, and progress on a terminal only.
#include "support/push_run.hpp"
#include "support/soak_harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>

namespace quorvex::pushtest {
namespace {

// Acts at the requests of a run that it picks, counting the requests of every site it is
// attached to together. Knows the process only once it is started, so it waits for that if a
// picked request comes first.
class RequestTrigger {
public:
    // n counts the requests from 1; fired is how often the trigger acted so far.
    using Pick = std::function<bool(int n, int fired, const jirasim::JournalEntry& request)>;
    using Act = std::function<void(pid_t pid, int fired, int n)>;

    RequestTrigger(Pick pick, Act act) : m_pick(std::move(pick)), m_act(std::move(act)) {}

    // The nth request.
    static Pick Nth(int nth) {
        return [nth](int n, int, const jirasim::JournalEntry&) { return n == nth; };
    }

    void Attach(jirasim::Site& site) {
        site.SetRequestHook([this](const jirasim::JournalEntry& e) { onRequest(e); });
    }

    void SetPid(pid_t pid) {
        std::lock_guard lock(m_mutex);
        m_pid = pid;
        m_changed.notify_all();
    }

    int Fired() {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

    int Requests() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void onRequest(const jirasim::JournalEntry& e) {
        std::unique_lock lock(m_mutex);
        ++m_seen;
        if (!m_pick(m_seen, m_fired, e)) {
            return;
        }
        m_changed.wait(lock, [&] { return m_pid > 0; });
        const pid_t pid = m_pid;
        const int fired = m_fired;
        const int n = m_seen;
        lock.unlock();
        m_act(pid, fired, n);
        lock.lock();
        ++m_fired;
    }

    Pick m_pick;
    Act m_act;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    pid_t m_pid = 0;
    int m_seen = 0;
    int m_fired = 0;
};

// Holds the request that a trigger picks open until Release: a run that stands still in the
// middle of its work, holding its lock.
class Gate {
public:
    void Hold() {
        std::unique_lock lock(m_mutex);
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }

    void WaitHolding() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_holding; });
    }

    void Release() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_open = false;
};

// A run of the pair held open at its first request to the source site.
struct HeldRun {
    explicit HeldRun(PushRun& run, const std::string& summary)
        : gate(std::make_shared<Gate>()),
          trigger(RequestTrigger::Nth(1), [gate = gate](pid_t, int, int) { gate->Hold(); }) {
        trigger.Attach(*run.from);
        const auto path = WriteConfig(run.runner.Dir().Path(), run.config);
        process =
            run.runner.Start({"pushIssues", "--config", path.string(), "--summary-json", summary});
        trigger.SetPid(process->Pid());
        gate->WaitHolding();
    }

    std::shared_ptr<Gate> gate;
    RequestTrigger trigger;
    std::unique_ptr<testing::RunningProcess> process;
};

std::string pairOf(const std::string& fromBase, const std::string& toBase) {
    return "SRC on " + fromBase + " -> TGT on " + toBase;
}

TEST(PushLock, ASecondRunOfThePairIsRefusedAtOnceAndNamesTheHolder) {
    PushRun run(false, SeedTasks(1, 12), true);
    ASSERT_TRUE(run.from && run.to);
    // A second file for the same projects, written differently: keys and scheme in another
    // case, the port of https spelt out.
    Json sameProjects = run.config;
    sameProjects["serverFrom"]["projectkey"] = "src";
    sameProjects["serverFrom"]["scheme"] = "HTTP";
    sameProjects["serverTo"]["projectkey"] = "tgt";
    const auto other = run.runner.Dir().Write("other/sync.yaml", sameProjects.dump(2));
    const auto summaryA = run.runner.Dir().Path() / "a.json";

    HeldRun first(run, summaryA.string());
    const size_t requestsBefore = run.from->Journal().size() + run.to->Journal().size();

    struct Case {
        const char* name;
        std::filesystem::path config;
    };

    for (const Case& c : {Case{"the same file", WriteConfig(run.runner.Dir().Path(), run.config)},
                          Case{"another file naming the same projects", other}}) {
        SCOPED_TRACE(c.name);
        const testing::RunResult second =
            run.runner.Run({"pushIssues", "--config", c.config.string()});
        EXPECT_EQ(second.status, 4) << second.out << second.err;
        const auto refused = LogLines(second, "Another run of");
        ASSERT_EQ(refused.size(), 1u) << second.out;
        const std::string msg = refused[0].value("msg", "");
        EXPECT_EQ(refused[0].value("level", ""), "error");
        EXPECT_NE(msg.find(pairOf(run.from->BaseURL(), run.to->BaseURL())), std::string::npos)
            << msg;
        EXPECT_NE(msg.find("pid " + std::to_string(first.process->Pid())), std::string::npos)
            << msg;
        EXPECT_NE(msg.find("started 2"), std::string::npos) << msg;
        EXPECT_NE(msg.find("this run does nothing"), std::string::npos) << msg;
        EXPECT_EQ(second.summary.value("status", ""), "locked");
        EXPECT_EQ(second.summary.value("error", ""), msg);
        EXPECT_TRUE(LogLines(second, "Push ").empty()) << "a refused run pushes nothing";
    }
    EXPECT_EQ(run.from->Journal().size() + run.to->Journal().size(), requestsBefore)
        << "the refused runs did not reach the sites";

    first.gate->Release();
    const testing::RunResult held = first.process->Wait();
    EXPECT_EQ(held.status, 0) << held.out << held.err;
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 12u) << "each issue created once";
    for (int n = 1; n <= 12; ++n) {
        EXPECT_EQ(KeysWithSummary(*run.to,
                                  "TGT",
                                  "Task " + std::to_string(n) + " (SRC-" + std::to_string(n) + ")")
                      .size(),
                  1u);
    }
    // The refused runs appended to the log and never emptied it: every line of the holder is
    // there, in its order, and every line is whole.
    std::istringstream logLines(held.logFile);
    std::istringstream holderLines(held.out);
    std::string want;
    std::getline(holderLines, want);
    size_t refusedLines = 0;
    for (std::string line; std::getline(logLines, line);) {
        EXPECT_TRUE(Json::accept(line)) << line;
        if (line.find("Another run of") != std::string::npos) {
            ++refusedLines;
        }
        if (!want.empty() && line == want) {
            want.clear();
            std::getline(holderLines, want);
        }
    }
    EXPECT_EQ(want, "") << "a line of the holder is missing from the log";
    EXPECT_EQ(refusedLines, 2u);
}

TEST(PushLock, WithWaitTheSecondRunWaitsForTheFirstAndThenFindsEverythingDone) {
    PushRun run(false, SeedTasks(1, 6), false);
    ASSERT_TRUE(run.from && run.to);
    HeldRun first(run, (run.runner.Dir().Path() / "a.json").string());

    // The real clock: the wait ends when the holder does, not when a time runs out.
    const auto path = WriteConfig(run.runner.Dir().Path(), run.config);
    auto second = run.runner.Start({"pushIssues", "--config", path.string(), "--wait", "3600"});
    ASSERT_TRUE(second->WaitForOutput("waiting up to 1h0m0s for it"));
    first.gate->Release();
    const testing::RunResult held = first.process->Wait();
    EXPECT_EQ(held.status, 0) << held.out;
    run.from->SetRequestHook({});

    const testing::RunResult waited = second->Wait();
    EXPECT_EQ(waited.status, 0) << waited.out << waited.err;
    EXPECT_EQ(LogLines(waited, "Took the lock of SRC on ").size(), 1u) << waited.out;
    EXPECT_EQ(LogLines(waited, "Push finished: 0 issues created, 0 updated, 6 unchanged").size(),
              1u)
        << waited.out;
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 6u);
}

TEST(PushLock, AWaitThatRunsOutIsRefusedAfterItsTimeOnTheRunsClock) {
    PushRun run(false, SeedTasks(1, 2), false);
    ASSERT_TRUE(run.from && run.to);
    HeldRun first(run, (run.runner.Dir().Path() / "a.json").string());

    run.runner.Env("QUORVEX_TEST_NOW", kTestNow);
    const testing::RunResult second = run.Push({"--wait", "90"});
    EXPECT_EQ(second.status, 4) << second.out;
    EXPECT_EQ(LogLines(second, "waiting up to 1m30s for it").size(), 1u) << second.out;
    EXPECT_EQ(LogLines(second, "still after waiting 1m30s: this run does nothing").size(), 1u)
        << second.out;

    first.gate->Release();
    EXPECT_EQ(first.process->Wait().status, 0);
}

TEST(PushLock, TheLockOfAKilledRunDoesNotBlockTheNextRun) {
    PushRun run(false, SeedTasks(1, 3), false);
    ASSERT_TRUE(run.from && run.to);
    HeldRun first(run, (run.runner.Dir().Path() / "a.json").string());
    ::kill(first.process->Pid(), SIGKILL);
    const testing::RunResult killed = first.process->Wait();
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    first.gate->Release();
    run.from->SetRequestHook({});

    const testing::RunResult next = run.Push();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 3u);
}

TEST(PushLock, AFolderForTheLockThatCannotBeMadeIsAStartUpError) {
    PushRun run(false, SeedTasks(1, 1), false);
    ASSERT_TRUE(run.from && run.to);
    run.runner.Dir().Write("home/.local/state", "a file where the folder belongs");
    const testing::RunResult r = run.Push();
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(LogLines(r, "Cannot take the lock of SRC on ").size(), 1u) << r.out;
    EXPECT_EQ(r.summary.value("status", ""), "startUpError");
    EXPECT_EQ(IssueCount(*run.to, "TGT"), 0u);
}

// The source of the stop tests: 30 issues of every kind with comments and files, one of them
// large enough that its upload is still being sent when the site sees it begin.
SoakSource stopSource() {
    SoakSource source = MakeSoakSource(25, 30);
    source.issues[12]["attachments"].push_back(
        {{"filename", "dump.bin"}, {"content", std::string(size_t{3} << 20, 'x')}});
    return source;
}

struct StopPair {
    explicit StopPair(const SoakSource& source)
        : run(false, source.issues, true, {}, source.seedPatch) {
        if (run.from && run.to) {
            ConfigureSoak(run.config);
        }
        run.runner.Env("QUORVEX_TEST_NOW", kTestNow);
    }

    Json Picture() const { return SyncPicture(*run.from, *run.to); }

    // A push whose requests on both sites the trigger watches.
    testing::RunResult PushWatchedBy(RequestTrigger& trigger) {
        trigger.Attach(*run.from);
        trigger.Attach(*run.to);
        const auto config = WriteConfig(run.runner.Dir().Path(), run.config);
        auto process = run.runner.Start({"pushIssues", "--config", config.string()});
        trigger.SetPid(process->Pid());
        testing::RunResult result = process->Wait();
        run.from->SetRequestHook({});
        run.to->SetRequestHook({});
        return result;
    }

    // Source issues whose sync state a finished pair wrote.
    size_t Synced() const {
        size_t synced = 0;
        const std::vector<std::string> keys = run.from->Search("project = SRC").value();
        for (const std::string& key : keys) {
            synced += run.from->Property(key, "mirrantIssueProperty") ? 1u : 0u;
        }
        return synced;
    }

    PushRun run;
};

// A stop point: the nth request of the run, or the nth upload (that of the large file).
struct StopPoint {
    int nth;
    bool upload;
    int signal;
};

bool isUpload(const jirasim::JournalEntry& e) {
    return e.method == "POST" && e.path.ends_with("/attachments");
}

// Interrupts a run at the point, checks that it told the truth about itself, then lets a
// clean run finish the work.
void stopThenFinish(const SoakSource& source, const Json& want, const StopPoint& point) {
    StopPair pair(source);
    ASSERT_TRUE(pair.run.from && pair.run.to);
    int uploads = 0;
    RequestTrigger trigger(
        [&](int n, int fired, const jirasim::JournalEntry& e) {
            if (!point.upload) {
                return n == point.nth;
            }
            uploads += isUpload(e) ? 1 : 0;
            return fired == 0 && isUpload(e) && uploads == point.nth;
        },
        [sig = point.signal](pid_t pid, int, int) { ::kill(pid, sig); });
    const testing::RunResult stopped = pair.PushWatchedBy(trigger);
    ASSERT_EQ(trigger.Fired(), 1) << "the run ended before its stop point";

    const RunCounts counts = CountsOf(stopped);
    const std::string signal = point.signal == SIGINT ? "SIGINT" : "SIGTERM";
    if (counts.ending == "interrupted") {
        EXPECT_EQ(stopped.status, 128 + point.signal) << stopped.out;
        EXPECT_EQ(LogLines(stopped, "Push interrupted by " + signal + " after ").size(), 1u);
        EXPECT_EQ(stopped.summary.value("status", ""), "interrupted");
        EXPECT_EQ(stopped.summary.value("signal", ""), signal);
    } else {
        // The stop came after the last pair began: nothing was left to leave.
        EXPECT_EQ(counts.ending, "finished") << stopped.out;
        EXPECT_EQ(stopped.status, 0) << stopped.out;
        EXPECT_EQ(pair.Picture(), want);
    }
    EXPECT_EQ(counts.failed, 0) << stopped.out;
    EXPECT_EQ(static_cast<size_t>(counts.created), IssueCount(*pair.run.to, "TGT"))
        << "every pair it counts is whole, and it counts every target it made";
    EXPECT_EQ(pair.Synced(), static_cast<size_t>(counts.created))
        << "the sync state of every finished pair is written, and only theirs";
    EXPECT_EQ(stopped.summary["progress"].value("issuesDone", -1),
              counts.created + counts.updated + counts.skipped + counts.failed);
    EXPECT_EQ(Joined(Duplicates(pair.Picture())), "");

    const testing::RunResult clean = pair.run.Push();
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(CountsOf(clean).created + counts.created,
              static_cast<int>(IssueCount(*pair.run.to, "TGT")));
    const Json picture = pair.Picture();
    EXPECT_EQ(Joined(Duplicates(picture)), "");
    EXPECT_EQ(picture, want) << "nothing missing after the next run";
}

// Stop points spread over the whole run, a group of them per test so each stays short; the
// first group also stops in the middle of the large upload.
class StopAnywhere : public ::testing::TestWithParam<int> {};

constexpr int kGroups = 4;
constexpr int kSpreadPoints = 22;

TEST_P(StopAnywhere, TheNextRunFinishesTheWorkAndDuplicatesNothing) {
    const SoakSource source = stopSource();
    StopPair reference(source);
    ASSERT_TRUE(reference.run.from && reference.run.to);
    const testing::RunResult full = reference.run.Push();
    ASSERT_EQ(full.status, 0) << full.out << full.err;
    const Json want = reference.Picture();
    const auto toJournal = reference.run.to->Journal();
    const int requests = static_cast<int>(reference.run.from->Journal().size() + toJournal.size());

    std::vector<StopPoint> points;
    for (int k = GetParam(); k < kSpreadPoints; k += kGroups) {
        const int nth = 1 + k * (requests - 2) / (kSpreadPoints - 1);
        points.push_back({nth, false, k % 2 == 0 ? SIGTERM : SIGINT});
    }
    if (GetParam() == 0) {
        int upload = 0;
        for (const jirasim::JournalEntry& e : toJournal) {
            upload += isUpload(e) ? 1 : 0;
            if (isUpload(e) && e.bodySize > (size_t{1} << 20)) {
                points.push_back({upload, true, SIGTERM});
                break;
            }
        }
        ASSERT_TRUE(points.back().upload) << "the large file was not uploaded";
    }
    for (const StopPoint& point : points) {
        SCOPED_TRACE(point.upload ? "in the middle of the large upload"
                                  : "at request " + std::to_string(point.nth) + " of "
                                        + std::to_string(requests));
        stopThenFinish(source, want, point);
    }
}

INSTANTIATE_TEST_SUITE_P(Groups,
                         StopAnywhere,
                         ::testing::Range(0, kGroups),
                         [](const ::testing::TestParamInfo<int>& group) {
                             return "Group" + std::to_string(group.param);
                         });

TEST(CleanStop, ASecondSignalStopsTheRunAtOnce) {
    const SoakSource source = MakeSoakSource(7, 8);
    StopPair pair(source);
    ASSERT_TRUE(pair.run.from && pair.run.to);
    // No request may follow the second signal: with one issue at a time none is in flight
    // on another worker when it comes.
    pair.run.config["syncSettings"]["jobs"] = 1;
    // The first signal when a comment is copied, in the middle of a pair that goes on; the
    // second at the next request, which then gets no answer the run waits for.
    std::atomic<int> secondAt = 0;
    RequestTrigger trigger(
        [](int, int fired, const jirasim::JournalEntry& e) {
            return fired == 1 || (fired == 0 && e.method == "POST" && e.path.ends_with("/comment"));
        },
        [&](pid_t pid, int fired, int n) {
            if (fired == 1) {
                secondAt = n;
            }
            ::kill(pid, fired == 0 ? SIGTERM : SIGINT);
        });
    const testing::RunResult stopped = pair.PushWatchedBy(trigger);
    ASSERT_EQ(trigger.Fired(), 2);
    EXPECT_EQ(trigger.Requests(), secondAt.load()) << "no request after the second signal";

    EXPECT_EQ(stopped.status, 128 + SIGINT) << "ended by the second signal itself";
    EXPECT_TRUE(LogLines(stopped, "Push ").empty()) << stopped.out;
    EXPECT_TRUE(stopped.summary.is_null());

    const testing::RunResult clean = pair.run.Push();
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_EQ(Joined(Duplicates(pair.Picture())), "");
}

TEST(Progress, OneLineUpdatedInPlaceOnATerminalAndNothingOfItInAFile) {
    PushRun run(false, SeedTasks(1, 3), false);
    ASSERT_TRUE(run.from && run.to);
    run.runner.Env("QUORVEX_TEST_NOW", kTestNow);
    const auto config = WriteConfig(run.runner.Dir().Path(), run.config);

    testing::StartOptions terminal;
    terminal.stderrTerminal = true;
    const testing::RunResult watched =
        run.runner.Start({"pushIssues", "--config", config.string()}, terminal)->Wait();
    EXPECT_EQ(watched.status, 0) << watched.out;
    for (const char* state : {"\rpushIssues: 0 pages read, 0 issues done, 0 created, 0 updated, "
                              "0 failed, 0:00:00 elapsed",
                              "\rpushIssues: 2 pages read, 1 of 3 issues done, 1 created, 0 "
                              "updated, 0 failed, 0:00:00 elapsed",
                              // No page follows the one whose total the three issues fill.
                              "\rpushIssues: 2 pages read, 3 of 3 issues done, 3 created, 0 "
                              "updated, 0 failed, 0:00:00 elapsed"}) {
        EXPECT_NE(watched.err.find(state), std::string::npos) << state << "\nin:\n" << watched.err;
    }
    // The HTTP client's lines appear whole, each on a line of its own above the progress.
    EXPECT_NE(watched.err.find("\r\n"), std::string::npos);
    std::regex debugLine(R"(\r {10,}\r\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[DEBUG\] POST )");
    EXPECT_TRUE(std::regex_search(watched.err, debugLine)) << watched.err;

    const testing::RunResult logged = run.Push();
    EXPECT_EQ(logged.status, 0) << logged.out;
    EXPECT_EQ(logged.err.find("pushIssues:"), std::string::npos) << logged.err;
    EXPECT_EQ(logged.err.find('\r'), std::string::npos) << logged.err;
    EXPECT_NE(logged.err.find("[DEBUG] POST "), std::string::npos);
}

TEST(RunSummary, CountsRequestsRetriesTooManyRequestsAndTheFirstErrorOfEachFailedIssue) {
    PushRun run(false, SeedTasks(1, 3), false);
    ASSERT_TRUE(run.from && run.to);
    run.runner.Env("QUORVEX_TEST_NOW", kTestNow);
    jirasim::Fault busy;
    busy.pathPattern = "/search";
    busy.status = 429;
    busy.retryAfter = 2;
    run.from->AddFault(busy);
    jirasim::Fault refused;
    refused.method = "POST";
    refused.pathPattern = "/rest/api/latest/issue$";
    refused.skip = 1;
    refused.status = 400;
    refused.body = R"({"errorMessages":["Summary is too long"],"errors":{}})";
    run.to->AddFault(refused);
    // The refusal meets the second create: SRC-2's when one issue goes at a time.
    run.config["syncSettings"]["jobs"] = 1;

    const testing::RunResult r = run.Push();
    EXPECT_EQ(r.status, 1) << r.out;
    const Json& s = r.summary;
    EXPECT_EQ(s.value("command", ""), "pushIssues");
    EXPECT_EQ(s.value("status", ""), "failed");
    EXPECT_EQ(s.value("mode", ""), "project");
    // The run's clock: it stands still but for the wait the 429 asked for.
    EXPECT_NE(s.value("start", "").find(":07:09.123"), std::string::npos) << s.dump(2);
    EXPECT_NE(s.value("end", "").find(":07:11.123"), std::string::npos) << s.dump(2);
    EXPECT_EQ(
        s["counts"],
        Json({{"created", 2}, {"updated", 0}, {"unchanged", 0}, {"skipped", 0}, {"failed", 1}}));
    // The epics' page and the issues' one, whose total tells that no page follows.
    EXPECT_EQ(s["progress"], Json({{"pagesRead", 2}, {"issuesDone", 3}, {"issuesTotal", 3}}));
    ASSERT_EQ(s["failedIssues"].size(), 1u) << s.dump(2);
    EXPECT_EQ(s["failedIssues"][0].value("key", ""), "SRC-2");
    const std::string error = s["failedIssues"][0].value("error", "");
    EXPECT_TRUE(error.starts_with("MIRRANT ERROR - Posting Issue Error: ")) << error;
    EXPECT_NE(error.find("Summary is too long"), std::string::npos) << error;

    const Json& source = s["sites"]["source"];
    EXPECT_EQ(source.value("url", ""), run.from->BaseURL());
    EXPECT_EQ(source.value("project", ""), "SRC");
    EXPECT_EQ(source.value("requests", -1), static_cast<long>(run.from->Journal().size()));
    EXPECT_EQ(source.value("retries", -1), 1);
    EXPECT_EQ(source.value("tooManyRequests", -1), 1);
    const Json& target = s["sites"]["target"];
    EXPECT_EQ(target.value("requests", -1), static_cast<long>(run.to->Journal().size()));
    EXPECT_EQ(target.value("retries", -1), 0);
    EXPECT_EQ(target.value("tooManyRequests", -1), 0);
}

TEST(RunSummary, ARunThatCannotStartSaysWhyWithItsOwnExitStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* logged;
        bool summary;
    };

    const Case cases[] = {
        {"no configuration file",
         {"pushIssues", "--config", "missing.yaml"},
         3,
         "Failed to read config: open missing.yaml: No such file or directory",
         true},
        {"a summary file that cannot be written",
         {"pushIssues", "--config", "missing.yaml", "--summary-json", "no/such/folder/s.json"},
         3,
         "--summary-json: cannot write no/such/folder/s.json.tmp: No such file or directory",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Runner runner;
        const testing::RunResult r = runner.Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(LogLines(r, c.logged).size(), 1u) << r.out;
        if (c.summary) {
            EXPECT_EQ(r.summary.value("status", ""), "startUpError");
            EXPECT_EQ(r.summary.value("error", ""), c.logged);
        } else {
            EXPECT_TRUE(r.summary.is_null());
        }
    }
}

} // namespace
} // namespace quorvex::pushtest
