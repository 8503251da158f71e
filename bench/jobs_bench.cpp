// A first sync of many issues (two comments and a small file each) with every request of both
// sites answered after a fixed latency, at several --jobs: wall time, wall / (requests x
// latency), the most connections each site had open at once, the tool's peak memory; then the
// same against a burst limit per resource and method, with the 429 answers the tool received
// and the wall time the limit itself allows at the least.
//
//   jobs_bench [ISSUES [LATENCY_MS [JOBS,JOBS,...]]]      (default 2000 50 1,4,8,16)
//
// Each row runs in a child process of its own, so the peak memory is that run's.
#include "http/site_pacer.hpp"
#include "support/push_harness.hpp"
#include "support/site_pair.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using quorvex::pushtest::Json;
namespace jirasim = quorvex::jirasim;

// Measures a first sync through the real tool against two simulated sites. There is one row per
// job count without a burst limit, and, for each count above one, a second row at 20 per second.
// main turns the arguments into rows and forks a child for each row. runRow seeds the source with
// issues, comments and attachments, sets the latency, clears the journals and peak counters, and
// runs pushIssues with --jobs. It then reads both journals for request and 429 counts, and
// limitFloor turns them into the shortest time the limit permits. Each child prints one table
// line, and the parent counts the children that did not exit with 0.
struct Row {
    int jobs = 1;
    int burstLimit = 0; // per resource and method per second; 0: none
};

// The least wall time a burst limit allows: the busiest resource of either site, at the limit.
double limitFloor(const std::vector<const jirasim::Site*>& sites, int perSecond) {
    // Keeps the maximum over every resource of both sites; e.g. 2000 requests to one resource at
    // 20 per second give a floor of 100 s. perSecond must be above 0; runRow calls this only when
    // a limit is set.
    double floor = 0;
    for (const jirasim::Site* site : sites) {
        // The map is rebuilt for each site, so the same resource on both sites is never summed.
        std::map<std::string, int> byResource;
        for (const jirasim::JournalEntry& e : site->Journal()) {
            // A request is rebuilt from only the journal entry's method and path, so entries are
            // grouped by SitePacer::ResourceOf.
            quorvex::http::Request req;
            req.Method = e.method;
            req.URL = e.path;
            ++byResource[quorvex::http::SitePacer::ResourceOf(req)];
        }
        for (const auto& [resource, n] : byResource) {
            floor = std::max(floor, static_cast<double>(n) / perSecond);
        }
    }
    return floor;
}

int runRow(int issues, std::chrono::milliseconds latency, const Row& row) {
    // The target project is seeded with no issues, so every source issue is a first sync.
    quorvex::pushtest::SiteSetup fromSpec{false, "SRC", {}};
    for (int i = 1; i <= issues; ++i) {
        // Each issue carries its key, a description and two comments, so every issue has comment
        // work to push.
        Json extra = {{"key", "SRC-" + std::to_string(i)},
                      {"description", "Text " + std::to_string(i)},
                      {"comments", {{{"body", "First comment"}}, {{"body", "Second comment"}}}}};
        fromSpec.issues.push_back(
            quorvex::pushtest::SeedIssue("Task", "Issue " + std::to_string(i), extra));
    }
    jirasim::SiteOptions options;
    options.burstLimit = row.burstLimit;
    // options carries the row's burst limit to both simulated sites; 0 leaves them without one.
    quorvex::pushtest::SitePair sites(quorvex::pushtest::MakeSeed(fromSpec),
                                      quorvex::pushtest::MakeSeed({false, "TGT", {}}),
                                      options);
    if (!sites.Started()) {
        std::fprintf(stderr, "could not start jira-sim\n");
        return 1;
    }
    // A 2 KiB body of 'x' is attached once to each source issue; the result of AddAttachment is
    // discarded.
    const std::string file(2 * 1024, 'x');
    for (int i = 1; i <= issues; ++i) {
        (void)sites.from->AddAttachment("SRC-" + std::to_string(i), "file.txt", file);
    }
    Json config = sites.MakeConfig();
    config["serverFrom"]["createTargetRemoteLink"] = true;
    config["serverFrom"]["syncComments"] = "one-way";
    config["serverFrom"]["syncAttachments"] = "one-way";
    quorvex::testing::Runner runner;
    const auto path = quorvex::pushtest::WriteConfig(runner.Dir().Path(), config);
    // Latency is set only after seeding and attaching, so the setup requests do not pay it.
    sites.from->SetLatency(latency);
    sites.to->SetLatency(latency);
    // Journals and peak counters are reset after setup, so requests, 429 answers and connection
    // peaks count the push alone.
    sites.from->ClearJournal();
    sites.to->ClearJournal();
    sites.from->ResetPeakConnections();
    sites.to->ResetPeakConnections();

    const auto started = std::chrono::steady_clock::now();
    const quorvex::testing::RunResult run =
        runner.Run({"pushIssues", "--config", path.string(), "--jobs", std::to_string(row.jobs)});
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Reads the usage of this process's waited-for children; main forks a fresh process per row,
    // so earlier rows never add to ru_maxrss.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);

    size_t requests = 0;
    size_t limited = 0;
    // Every journal entry of either site is one request, and each entry with status 429 is also
    // one limited answer.
    for (const jirasim::Site* site : {sites.from.get(), sites.to.get()}) {
        for (const jirasim::JournalEntry& e : site->Journal()) {
            ++requests;
            limited += e.status == 429 ? 1 : 0;
        }
    }
    // A ratio of 1.0 means the run took as long as all its requests one after another; e.g. 10000
    // requests at 50 ms is 500 s, so a 125 s run gives 0.25.
    const double ratio =
        wall / (static_cast<double>(requests) * std::chrono::duration<double>(latency).count());
    // The summary column is the message of the last "Push finished:" log line, or "exit" and the
    // status when the tool wrote none.
    const auto lines = quorvex::pushtest::LogLines(run, "Push finished:");
    const std::string summary = lines.empty() ? "exit " + std::to_string(run.status)
                                              : lines.back()["msg"].get<std::string>();
    std::string limit = "none";
    std::string tooMany = "-";
    std::string floor = "-";
    if (row.burstLimit > 0) {
        limit = std::to_string(row.burstLimit) + "/s per resource";
        // std::to_string gives six decimals, and the text is cut to four characters; e.g. 150 of
        // 12000 gives 1.25, then "1.250000", then "1.25".
        tooMany =
            std::to_string(limited) + " ("
            + std::to_string(100.0 * static_cast<double>(limited) / static_cast<double>(requests))
                  .substr(0, 4)
            + " %)";
        std::ostringstream f;
        f.precision(1);
        f << std::fixed << limitFloor({sites.from.get(), sites.to.get()}, row.burstLimit) << " s";
        floor = f.str();
    }
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    std::printf("| %d | %s | %zu | %.1f s | %.3f | %d / %d | %.1f MiB | %s | %s | %s |\n",
                row.jobs,
                limit.c_str(),
                requests,
                wall,
                ratio,
                sites.from->PeakConnections(),
                sites.to->PeakConnections(),
                static_cast<double>(usage.ru_maxrss) / 1024,
                tooMany.c_str(),
                floor.c_str(),
                summary.c_str());
    // The child ends through std::_Exit, which does not flush stdio buffers, so the row must be
    // flushed here.
    std::fflush(stdout);
    return run.status;
}

// Splits on commas; an item atoi cannot read becomes 0.
std::vector<int> jobsList(const char* text) {
    std::vector<int> jobs;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        jobs.push_back(std::atoi(item.c_str()));
    }
    return jobs;
}

} // namespace

int main(int argc, char** argv) {
    const int issues = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::chrono::milliseconds latency(argc > 2 ? std::atoi(argv[2]) : 50);
    const std::vector<int> jobs = jobsList(argc > 3 ? argv[3] : "1,4,8,16");
    std::vector<Row> rows;
    // Unlimited rows come first, in the given order; limited rows follow, only for counts above
    // one, all at 20 per second.
    for (int n : jobs) {
        rows.push_back({n, 0});
    }
    for (int n : jobs) {
        if (n > 1) {
            rows.push_back({n, 20});
        }
    }
    std::printf("first sync of %d issues (2 comments and a 2 KiB file each), %lld ms per "
                "request on both sites\n\n",
                issues,
                static_cast<long long>(latency.count()));
    std::printf("| jobs | burst limit | requests | wall | wall / (requests x latency) | peak "
                "connections source / target | peak RSS | 429 answers | limit's floor | "
                "summary |\n|---|---|---|---|---|---|---|---|---|---|\n");
    // Flushed before any fork, so the header is not left in a buffer each child inherits and
    // prints again.
    std::fflush(stdout);
    int failures = 0;
    for (const Row& row : rows) {
        // The parent waits for each child before forking the next, so rows never overlap and each
        // has its own sites and usage.
        const pid_t child = fork();
        if (child == 0) {
            // Any nonzero status of runRow becomes exit status 1.
            std::_Exit(runRow(issues, latency, row) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child that ends by a signal or with a nonzero status counts as one failure; any
        // failure makes main return 1.
        failures += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
