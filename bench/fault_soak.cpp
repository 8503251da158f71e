// The long fault soak: a generated source project (epics, stories, tasks, sub-tasks,
// comments, small attachments, versions) pushed by the real binary three times while both
// jira-sim sites inject random faults (5xx, 429 and 503 with Retry-After, dropped
// connections, a few milliseconds of latency, answers lost after the write was stored), then
// once without faults. The result is compared with a push of the same source without faults.
// Reports requests, faults by kind, retries, writes left for the next run, issues recovered
// and duplicates found.
//
//     fault_soak_bench [issues] [fault seed] [rate]      (defaults: 200, 1, 0.04)
#include "support/site_pair.hpp"
#include "support/soak_harness.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

using quorvex::pushtest::Json;
namespace jirasim = quorvex::jirasim;
namespace pushtest = quorvex::pushtest;
namespace testing = quorvex::testing;

// This time is given to every run of both pairs through QUORVEX_TEST_NOW, so the clean and faulted
// pushes see the same value.
constexpr const char* kNow = "2024-03-05T13:07:09.123+0000";

Json sourceSeed(const pushtest::SoakSource& source) {
    // The source's extra seed data is merged over the generated project, with JSON merge-patch
    // rules.
    Json seed = pushtest::MakeSeed({false, "SRC", source.issues});
    seed.merge_patch(source.seedPatch);
    return seed;
}

struct Pair : pushtest::SitePair {
    testing::Runner runner;
    std::filesystem::path config;

    // Each Pair runs its own jira-sim with a fresh target project. A failed start ends the whole
    // process with exit 1.
    explicit Pair(const pushtest::SoakSource& source)
        : SitePair(sourceSeed(source), pushtest::MakeSeed({false, "TGT", {}})) {
        if (!Started()) {
            std::fprintf(stderr, "could not start jira-sim\n");
            std::exit(1);
        }
        Json file = MakeConfig();
        // Both pairs get the same soak settings, written into the runner's own directory.
        pushtest::ConfigureSoak(file);
        config = pushtest::WriteConfig(runner.Dir().Path(), file);
        runner.Env("QUORVEX_TEST_NOW", kNow);
    }

    testing::RunResult Push() { return runner.Run({"pushIssues", "--config", config.string()}); }

    // The journals are never cleared here, so this count grows over every push of the pair. main
    // reports the difference across each run.
    size_t Requests() const { return from->Journal().size() + to->Journal().size(); }
};

size_t countIn(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search moves on one character at a time, so overlapping matches count. "aa" occurs 3
    // times in "aaaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Target summaries whose state differs from the reference (missing, incomplete or doubled).
std::set<std::string> unfinished(const Json& picture, const Json& want) {
    std::set<std::string> out;
    // Only summaries in the reference are checked. A summary that exists only in the picture is
    // not reported here; it shows up through the duplicate count instead.
    for (const auto& [summary, issues] : want["target"].items()) {
        if (!picture["target"].contains(summary) || picture["target"][summary] != issues) {
            out.insert(summary);
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const int issues = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::uint64_t faultSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const double rate = argc > 3 ? std::atof(argv[3]) : 0.04;
    // The source is built once from a fixed generator seed, so the clean and faulty pairs start
    // from identical data.
    const pushtest::SoakSource source = pushtest::MakeSoakSource(42, issues);

    Pair clean(source);
    const auto cleanStart = std::chrono::steady_clock::now();
    // The reference push runs on its own pair without faults. Its target state is the goal the
    // faulted pushes are compared against.
    const testing::RunResult reference = clean.Push();
    const double cleanWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - cleanStart).count();
    const Json want = pushtest::SyncPicture(*clean.from, *clean.to);
    std::printf("fault soak: %d source issues, fault rate %.3f, fault seed %llu\n",
                issues,
                rate,
                static_cast<unsigned long long>(faultSeed));
    std::printf("push without faults   exit %d, %zu requests (%.2f per issue), %.1f s\n",
                reference.status,
                clean.Requests(),
                static_cast<double>(clean.Requests()) / issues,
                cleanWall);

    Pair faulty(source);
    jirasim::RandomFaults faults;
    faults.rate = rate;
    faults.latency = std::chrono::milliseconds(5);
    faults.seed = faultSeed;
    faulty.from->SetRandomFaults(faults);
    // Each site gets its own fault seed, so the two sites do not draw the same sequence of faults.
    faults.seed = faultSeed + 1;
    faulty.to->SetRandomFaults(faults);

    std::set<std::string> everUnfinished;
    size_t duplicates = 0;
    bool truthful = true;
    size_t retries = 0;
    size_t attachmentRetries = 0;
    size_t notResent = 0;
    // Rounds 1 to 3 run with faults. Round 4 clears them first, so the last push shows whether the
    // sites end up complete.
    for (int round = 1; round <= 4; ++round) {
        if (round == 4) {
            faulty.from->ClearFaults();
            faulty.to->ClearFaults();
        }
        const size_t requestsBefore = faulty.Requests();
        const auto started = std::chrono::steady_clock::now();
        const testing::RunResult run = faulty.Push();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const Json picture = pushtest::SyncPicture(*faulty.from, *faulty.to);
        const auto doubled = pushtest::Duplicates(picture);
        // Duplicates are added up per round, so a duplicate that stays for several rounds counts
        // once in each.
        duplicates += doubled.size();
        const auto left = unfinished(picture, want);
        // This collects every summary that was unfinished after any round, round 4 included.
        everUnfinished.insert(left.begin(), left.end());
        const pushtest::RunCounts counts = pushtest::CountsOf(run);
        // A run counts as finished only with exit status 0 and no failed issue in its closing
        // counts.
        const bool finished = run.status == 0 && counts.failed == 0;
        // The exit status and closing line are true when a clean exit left nothing undone
        // and a failed issue made the run exit 1.
        const bool honest = finished ? left.empty() : run.status == 1;
        truthful = truthful && honest;
        // REST retries are counted from the "retrying in" text on standard error. Attachment
        // retries are counted from structured log lines.
        retries += countIn(run.err, "retrying in");
        attachmentRetries += pushtest::LogLines(run, "Retry attempt").size();
        notResent += countIn(run.err, "not sent again");
        std::printf("run %d%s  exit %d, \"%d created, %d updated, %d skipped, %d failed\", "
                    "%zu requests, %.1f s, %zu target issues unfinished, %zu duplicates, %s\n",
                    round,
                    round == 4 ? " (no faults)" : "            ",
                    run.status,
                    counts.created,
                    counts.updated,
                    counts.skipped,
                    counts.failed,
                    faulty.Requests() - requestsBefore,
                    wall,
                    left.size(),
                    doubled.size(),
                    honest ? "truthful" : "NOT TRUTHFUL");
        for (const std::string& d : doubled) {
            std::printf("  duplicate: %s\n", d.c_str());
        }
    }

    std::map<std::string, int> met;
    // The fault kinds are tallied from both faulted sites' journals over all four rounds. Entries
    // with no fault are skipped.
    for (const jirasim::Site* site : {faulty.from.get(), faulty.to.get()}) {
        for (const jirasim::JournalEntry& e : site->Journal()) {
            if (!e.fault.empty()) {
                ++met[e.fault];
            }
        }
    }
    int total = 0;
    std::printf("faults injected      ");
    for (const auto& [kind, n] : met) {
        std::printf(" %s %d,", kind.c_str(), n);
        total += n;
    }
    std::printf(" total %d\n", total);
    std::printf("retries made          %zu by the REST client, %zu attachment attempts\n",
                retries,
                attachmentRetries);
    std::printf("writes not sent again %zu (answer lost after they reached a site)\n", notResent);
    const Json final = pushtest::SyncPicture(*faulty.from, *faulty.to);
    // The final state must equal the reference exactly, as JSON. Any extra, missing or different
    // field makes this false.
    const bool equal = final == want;
    std::printf("issues recovered      %zu (unfinished after a faulted run, complete at the end)\n",
                everUnfinished.size());
    std::printf("duplicates found      %zu\n", duplicates);
    std::printf("equal to no-fault push %s\n", equal ? "yes" : "NO");
    std::printf("every run truthful    %s\n", truthful ? "yes" : "NO");
    // The exit status is 0 only when the final state matches, no duplicate was seen, every run was
    // truthful and the reference push exited 0.
    return equal && duplicates == 0 && truthful && reference.status == 0 ? 0 : 1;
}
