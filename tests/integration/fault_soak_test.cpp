// Whole pushes while both sites fail now and then the way sites and their gateways do: 5xx,
// 429 and 503 with Retry-After, dropped connections, and answers lost after the write was
// stored. Afterwards both sites hold what a push without faults leaves, nothing twice, and
// every run said truthfully whether it finished its work.
#include "support/push_run.hpp"
#include "support/soak_harness.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorvex::pushtest {
namespace {

// A push of the source into sites of the given kinds, with the soak configuration and the
// run's clock standing still (retry waits take no time), syncing `jobs` pairs at once.
struct SoakPair {
    SoakPair(bool fromCloud, bool toCloud, const SoakSource& source, int runJobs = 1)
        : run(fromCloud, source.issues, toCloud, {}, source.seedPatch), jobs(runJobs) {
        if (run.from && run.to) {
            ConfigureSoak(run.config);
        }
        run.runner.Env("QUORVEX_TEST_NOW", kTestNow);
    }

    Json Picture() const { return SyncPicture(*run.from, *run.to); }

    testing::RunResult Push() { return run.Push({"--jobs", std::to_string(jobs)}); }

    PushRun run;
    int jobs;
};

// A run is truthful when its exit status and closing line agree with what it did: a clean
// exit has nothing failed, a failed issue gives status 1, and it counts as created no
// more issues than appeared on the target.
void expectTruthful(const testing::RunResult& result, size_t targetsBefore, size_t targetsAfter) {
    ASSERT_TRUE(result.status == 0 || result.status == 1) << result.err;
    const RunCounts counts = CountsOf(result);
    ASSERT_GE(counts.failed, 0) << "every run ends with its closing line";
    if (counts.ending == "stopped") {
        const auto entries = result.Entries();
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[entries.size() - 2].value("level", ""), "fatal")
            << "a run stopped by an error names it before its closing line";
        EXPECT_EQ(result.status, 1);
        return;
    }
    EXPECT_EQ(result.status, counts.failed > 0 ? 1 : 0) << result.out;
    const auto made = static_cast<int>(targetsAfter - targetsBefore);
    EXPECT_LE(counts.created, made);
    EXPECT_LE(made, counts.created + counts.failed)
        << "an issue stored without an answer is counted as failed, never lost from the count";
}

struct SoakCase {
    const char* name;
    bool fromCloud;
    bool toCloud;
    std::uint64_t issueSeed;
    std::uint64_t faultSeed;
    int jobs; // of the runs under faults
};

class FaultSoak : public ::testing::TestWithParam<SoakCase> {};

TEST_P(FaultSoak, EndsAsAPushWithoutFaultsWithNothingTwiceAndEveryRunTruthful) {
    const SoakCase& c = GetParam();
    const SoakSource source = MakeSoakSource(c.issueSeed, 16);

    SoakPair clean(c.fromCloud, c.toCloud, source);
    ASSERT_TRUE(clean.run.from && clean.run.to);
    const testing::RunResult reference = clean.Push();
    ASSERT_EQ(reference.status, 0) << reference.out << reference.err;
    const Json want = clean.Picture();
    ASSERT_EQ(Joined(Duplicates(want)), "");

    SoakPair faulty(c.fromCloud, c.toCloud, source, c.jobs);
    ASSERT_TRUE(faulty.run.from && faulty.run.to);
    jirasim::RandomFaults faults;
    faults.rate = 0.05;
    for (jirasim::FaultKind kind : jirasim::kAllFaultKinds) {
        if (kind != jirasim::FaultKind::Latency) {
            faults.kinds.push_back(kind);
        }
    }
    faults.seed = c.faultSeed;
    faulty.run.from->SetRandomFaults(faults);
    faults.seed = c.faultSeed + 1;
    faulty.run.to->SetRandomFaults(faults);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("run under faults " + std::to_string(round));
        const size_t before = IssueCount(*faulty.run.to, "TGT");
        const testing::RunResult result = faulty.Push();
        expectTruthful(result, before, IssueCount(*faulty.run.to, "TGT"));
        const Json picture = faulty.Picture();
        EXPECT_EQ(Joined(Duplicates(picture)), "");
        if (result.status == 0) {
            EXPECT_EQ(picture, want) << "a clean exit leaves nothing for the next run";
        }
    }
    std::map<std::string, int> met;
    for (const jirasim::Site* site : {faulty.run.from.get(), faulty.run.to.get()}) {
        for (const jirasim::JournalEntry& e : site->Journal()) {
            if (!e.fault.empty()) {
                ++met[e.fault];
            }
        }
    }
    EXPECT_GT(met["lost-dropped"] + met["lost-502"] + met["lost-504"] + met["lost-cut"], 0)
        << "the soak met no lost answer";

    faulty.run.from->ClearFaults();
    faulty.run.to->ClearFaults();
    const size_t before = IssueCount(*faulty.run.to, "TGT");
    const testing::RunResult last = faulty.Push();
    EXPECT_EQ(last.status, 0) << last.out;
    expectTruthful(last, before, IssueCount(*faulty.run.to, "TGT"));
    const Json picture = faulty.Picture();
    EXPECT_EQ(Joined(Duplicates(picture)), "");
    EXPECT_EQ(picture, want) << "after faults:\n"
                             << picture.dump(1) << "\nwithout faults:\n"
                             << want.dump(1);
}

INSTANTIATE_TEST_SUITE_P(
    Sites,
    FaultSoak,
    ::testing::Values(SoakCase{"ServerToServer", false, false, 11, 101, 1},
                      SoakCase{"CloudToCloud", true, true, 12, 202, 1},
                      SoakCase{"ServerToServerEightJobs", false, false, 11, 101, 8},
                      SoakCase{"CloudToCloudEightJobs", true, true, 12, 202, 8}),
    [](const ::testing::TestParamInfo<SoakCase>& c) { return std::string(c.param.name); });

// Each kind of write, its answer lost once after the site stored it (or, for the dropped
// request, before): the run does not send it again, says it failed, and the next run finds
// what was stored by its marker and makes no second copy.
TEST(LostAnswers, AWriteIsNotSentAgainAndTheNextRunFindsWhatItStored) {
    struct Case {
        const char* name;
        bool onSource;
        const char* method;
        const char* path;
        int status;         // of the lost answer; 0: the connection drops
        bool afterHandling; // the site stored the write
        const char* logged; // part of the run's error line
    };

    const Case cases[] = {
        {"issue create, 502 after storing",
         false,
         "POST",
         "/rest/api/latest/issue$",
         502,
         true,
         "Posting Issue Error"},
        {"issue create, dropped before storing",
         false,
         "POST",
         "/rest/api/latest/issue$",
         0,
         false,
         "Posting Issue Error"},
        {"comment, connection dropped after storing",
         false,
         "POST",
         "/comment$",
         0,
         true,
         "Posting Comment Error"},
        {"attachment, 504 after storing",
         false,
         "POST",
         "/attachments$",
         504,
         true,
         "Failed to process attachment"},
        {"attachment, dropped before storing",
         false,
         "POST",
         "/attachments$",
         0,
         false,
         "Failed to process attachment"},
        {"target remote link, 502 after storing",
         false,
         "POST",
         "/remotelink$",
         502,
         true,
         "Posting Remote Link Error"},
        {"target remote link, dropped before storing",
         false,
         "POST",
         "/remotelink$",
         0,
         false,
         "Posting Remote Link Error"},
        {"source remote link, 504 after storing",
         true,
         "POST",
         "/remotelink$",
         504,
         true,
         "adding remote link to issue"},
        {"version, 502 after storing", false, "POST", "/version$", 502, true, "syncFixVersions - "},
    };
    SoakSource source;
    source.seedPatch = {
        {"projects", {{{"key", "SRC"}, {"name", "SRC project"}, {"versions", {"1.0"}}}}}};
    const Json note = {
        {{"author", "sync"}, {"body", "A note"}, {"created", "2024-02-01T10:00:00.000+0000"}}};
    source.issues = {
        SeedIssue(
            "Epic",
            "Theme",
            {{"key", "SRC-1"}, {"customfields", {{kEpicNameField, "Theme"}}}, {"comments", note}}),
        SeedIssue("Story",
                  "Story in the theme",
                  {{"key", "SRC-2"},
                   {"customfields", {{kEpicLinkField, "SRC-1"}}},
                   {"fixVersions", {"1.0"}},
                   {"comments", note},
                   {"attachments", {{{"filename", "trace.txt"}, {"content", "trace"}}}}}),
        SeedIssue("Sub-task", "Part of the story", {{"key", "SRC-3"}, {"parent", "SRC-2"}})};
    SoakPair clean(false, false, source);
    ASSERT_TRUE(clean.run.from && clean.run.to);
    ASSERT_EQ(clean.Push().status, 0);
    const Json want = clean.Picture();

    for (const int jobs : {1, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
            SoakPair pair(false, false, source, jobs);
            ASSERT_TRUE(pair.run.from && pair.run.to);
            jirasim::Site& site = c.onSource ? *pair.run.from : *pair.run.to;
            jirasim::Fault fault;
            fault.method = c.method;
            fault.pathPattern = c.path;
            fault.status = c.status;
            fault.dropConnection = c.status == 0;
            fault.afterHandling = c.afterHandling;
            site.AddFault(fault);

            const testing::RunResult first = pair.Push();
            EXPECT_EQ(first.status, 1) << first.out;
            EXPECT_GE(CountsOf(first).failed, 1) << first.out;
            EXPECT_FALSE(LogLines(first, c.logged).empty()) << first.out;
            EXPECT_FALSE(LogLines(first, "not sent again").empty()) << first.out;
            EXPECT_EQ(Joined(Duplicates(pair.Picture())), "");

            site.ClearFaults();
            const testing::RunResult second = pair.Push();
            EXPECT_EQ(second.status, 0) << second.out;
            EXPECT_EQ(pair.Picture(), want);
        }
    }
}

} // namespace
} // namespace quorvex::pushtest
