// Requests of incremental runs, counted in jira-sim's journals of both sites:
//  - 200 issues with 2 comments and a file each: the first run and a rerun with nothing
//    changed; and the first run again on fresh sites without the remote link on the source
//    (createTargetRemoteLink off), the work of a plain one-way script that links only the
//    target to its source;
//  - 2,000 issues, every tenth with 2 comments and a file: the first run, a rerun with nothing
//    changed, a rerun after 1 % of the pairs changed (half on the source, half on the target),
//    and a full run (--full) of the same sites.
// With QUORVEX_BENCH_BREAKDOWN set, each run's requests are listed by method and path shape.
#include "support/push_harness.hpp"
#include "support/site_pair.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using quorvex::pushtest::Json;
namespace jirasim = quorvex::jirasim;

struct Goal {
    const char* text;
    double perIssue; // < 0: a total
};

struct Measured {
    std::string run;
    size_t requests = 0;
    double perIssue = 0;
    double seconds = 0;
    std::string summary;
    Goal goal;
};

void breakdown(const std::string& run, const jirasim::Site& from, const jirasim::Site& to) {
    if (std::getenv("QUORVEX_BENCH_BREAKDOWN") == nullptr) {
        return;
    }
    std::printf("   %s:\n", run.c_str());
    std::map<std::string, size_t> kinds;
    const std::regex ids("/(?:[A-Z]+-[0-9]+|[0-9]+)(?=/|$)");
    for (const auto* site : {&from, &to}) {
        for (const auto& e : site->Journal()) {
            kinds[std::string(site == &from ? "source " : "target ") + e.method + " "
                  + std::regex_replace(e.path, ids, "/{id}")]++;
        }
    }
    for (const auto& [kind, n] : kinds) {
        std::printf("      %6zu  %s\n", n, kind.c_str());
    }
}

class Bench {
public:
    Bench(int issues, int withContentEvery, bool sourceLink = true) : m_issues(issues) {
        quorvex::pushtest::SiteSetup fromSpec{false, "SRC", {}};
        for (int i = 1; i <= issues; ++i) {
            Json extra = {{"key", "SRC-" + std::to_string(i)},
                          {"description", "Text " + std::to_string(i)}};
            if (i % withContentEvery == 0) {
                extra["comments"] = {{{"body", "First comment"}}, {{"body", "Second comment"}}};
            }
            fromSpec.issues.push_back(
                quorvex::pushtest::SeedIssue("Task", "Issue " + std::to_string(i), extra));
        }
        m_sites = std::make_unique<quorvex::pushtest::SitePair>(
            quorvex::pushtest::MakeSeed(fromSpec), quorvex::pushtest::MakeSeed({false, "TGT", {}}));
        if (!m_sites->Started()) {
            return;
        }
        const std::string file(64 * 1024, 'x');
        for (int i = withContentEvery; i <= issues; i += withContentEvery) {
            (void)m_sites->from->AddAttachment("SRC-" + std::to_string(i), "file.bin", file);
        }
        m_config = m_sites->MakeConfig();
        m_config["serverFrom"]["createTargetRemoteLink"] = sourceLink;
        // The comments and files are copied, as the runs measured against a plain script do.
        m_config["serverFrom"]["syncComments"] = "one-way";
        m_config["serverFrom"]["syncAttachments"] = "one-way";
        m_configPath = quorvex::pushtest::WriteConfig(m_runner.Dir().Path(), m_config).string();
    }

    bool Started() const { return m_sites && m_sites->Started(); }

    Measured Run(const std::string& name, Goal goal, std::vector<std::string> extra = {}) {
        m_sites->from->ClearJournal();
        m_sites->to->ClearJournal();
        std::vector<std::string> args = {"pushIssues", "--config", m_configPath};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto started = std::chrono::steady_clock::now();
        const quorvex::testing::RunResult run = m_runner.Run(args);
        Measured m;
        m.run = name;
        m.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        m.requests = m_sites->from->Journal().size() + m_sites->to->Journal().size();
        m.perIssue = static_cast<double>(m.requests) / m_issues;
        m.goal = goal;
        const auto lines = quorvex::pushtest::LogLines(run, "Push finished:");
        m.summary = lines.empty() ? "exit " + std::to_string(run.status)
                                  : lines.back()["msg"].get<std::string>();
        breakdown(name, *m_sites->from, *m_sites->to);
        return m;
    }

    // Changes n pairs, every other one on the source, the others on the target.
    void ChangePairs(int n) {
        for (int i = 0; i < n; ++i) {
            const int number = 1 + i * (m_issues / n);
            const std::string source = "SRC-" + std::to_string(number);
            const Json edit = {{"fields", {{"description", "Changed " + std::to_string(i)}}}};
            if (i % 2 == 0) {
                (void)m_sites->from->EditIssue(source, edit);
                continue;
            }
            auto target = m_sites->to->Search("project = TGT AND summary ~ \"(" + source + ")\"");
            for (const std::string& key : target ? *target : std::vector<std::string>{}) {
                auto issue = m_sites->to->Issue(key);
                if (issue
                    && (*issue)["fields"]["summary"].get<std::string>().ends_with("(" + source
                                                                                  + ")")) {
                    (void)m_sites->to->EditIssue(key, edit);
                }
            }
        }
    }

private:
    int m_issues;
    std::unique_ptr<quorvex::pushtest::SitePair> m_sites;
    Json m_config;
    std::string m_configPath;
    quorvex::testing::Runner m_runner;
};

void print(const std::vector<Measured>& rows) {
    std::printf("| run | requests | per issue | goal | wall | summary |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Measured& m : rows) {
        std::printf("| %s | %zu | %.2f | %s | %.1f s | %s |\n",
                    m.run.c_str(),
                    m.requests,
                    m.perIssue,
                    m.goal.text,
                    m.seconds,
                    m.summary.c_str());
    }
}

} // namespace

int main() {
    // Each run's breakdown shows as soon as the run ends.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<Measured> rows;
    {
        Bench small(200, 1);
        if (!small.Started()) {
            std::fprintf(stderr, "could not start jira-sim\n");
            return 1;
        }
        rows.push_back(
            small.Run("200 issues, 2 comments + file each: first run", {"<= 7.1 per issue", 7.1}));
        rows.push_back(
            small.Run("200 issues: rerun, nothing changed", {"<= 0.10 per issue", 0.10}));
    }
    {
        Bench plain(200, 1, false);
        if (!plain.Started()) {
            std::fprintf(stderr, "could not start jira-sim\n");
            return 1;
        }
        rows.push_back(plain.Run("200 issues: first run, no remote link on the source",
                                 {"<= 7.1 per issue", 7.1}));
    }
    {
        Bench large(2000, 10);
        if (!large.Started()) {
            std::fprintf(stderr, "could not start jira-sim\n");
            return 1;
        }
        rows.push_back(large.Run("2,000 issues: first run", {"<= 7.1 per issue", 7.1}));
        rows.push_back(
            large.Run("2,000 issues: rerun, nothing changed", {"<= 0.10 per issue", 0.10}));
        large.ChangePairs(20);
        rows.push_back(large.Run("2,000 issues: rerun, 1 % changed", {"<= 300 requests", -300}));
        rows.push_back(large.Run("2,000 issues: full run (--full)", {"as before", 0}, {"--full"}));
    }
    print(rows);
    return 0;
}
