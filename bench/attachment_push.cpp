// One large attachment copied from site to site by `quorvex pushIssues`, against curl piped
// into curl on the same transfer in the same run. jira-sim runs as its own process with two
// sites; the source issue holds one generated file. For each size the tool's copy is timed
// (from its "Attachment ID" log entry to the end of the run, and the whole run), its peak
// resident memory taken from the kernel's accounting of that one child, and the curl pipe
// timed on the same download and upload. Each pair is repeated; the best time of each side
// counts, and the CPU time of each side (the curl side's two processes and their shell are
// counted together). Between repetitions the copies are deleted on the target so the next run
// copies again.
//
// usage: attachment_push_bench [--size-mib N[,N...]] [--repeat R] [--sim PATH]
#include "bench_sites.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "support/push_harness.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace quorvex;
using pushtest::Json;

constexpr const char* kUser = "sync";
constexpr const char* kPassword = "sync-secret";
constexpr double kMiB = 1048576.0;

[[noreturn]] void die(const std::string& what) {
    std::cerr << "attachment_push_bench: " << what << "\n";
    std::exit(1);
}

std::unique_ptr<jira::Client> restClient(const std::string& base) {
    auto client = bench::BasicAuthClient(base, kUser, kPassword);
    if (!client) {
        die("no client for " + base);
    }
    return client;
}

std::vector<jira::Attachment> attachmentsOf(const jira::Client& client, const std::string& key) {
    auto issue = client.IssueService.GetIssue(key);
    if (issue.err) {
        die("cannot read " + key + ": " + issue.err->text());
    }
    return issue.value.Fields ? issue.value.Fields->Attachments : std::vector<jira::Attachment>{};
}

struct ChildRun {
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0;
    long maxRssKiB = 0;
};

// Runs argv in dir with its output in dir/stdout.txt, and takes its own resource use.
ChildRun runChild(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir + "/stdout.txt";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        die("cannot start " + args[0]);
    }
    int wstatus = 0;
    rusage usage{};
    wait4(pid, &wstatus, 0, &usage);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128;
    run.maxRssKiB = usage.ru_maxrss;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                     + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

// Seconds since the epoch of an RFC 3339 time with fraction and zone, as the log writes it.
double logSeconds(const std::string& time) {
    std::tm tm{};
    std::istringstream in(time.substr(0, 19));
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    double fraction = 0;
    if (time.size() > 19 && time[19] == '.') {
        fraction = std::strtod(time.c_str() + 19, nullptr);
    }
    return static_cast<double>(timegm(&tm)) + fraction;
}

// From the entry that starts the copy to the run's last entry (the zone is the same in both).
double copySeconds(const std::string& stdoutPath) {
    std::ifstream in(stdoutPath);
    std::string line;
    double start = -1;
    double end = -1;
    while (std::getline(in, line)) {
        Json entry = Json::parse(line, nullptr, false);
        if (!entry.is_object() || !entry.contains("time")) {
            continue;
        }
        const std::string msg = entry.value("msg", "");
        if (msg.starts_with("Attachment ID:")) {
            start = logSeconds(entry["time"]);
        }
        if (msg.starts_with("Push finished:")) {
            end = logSeconds(entry["time"]);
        }
    }
    if (start < 0 || end < start) {
        die("no copy in the log " + stdoutPath);
    }
    return end - start;
}

ChildRun curlPipe(const bench::SimProcess& sim, const std::string& sourceID) {
    const std::string creds = std::string(kUser) + ":" + kPassword;
    const std::string script =
        "set -o pipefail; B=curlbenchboundary; "
        "{ printf -- '--%s\\r\\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"curl.bin\"\\r\\nContent-Type: application/octet-stream\\r\\n\\r\\n' $B; "
        "curl -sSf -u "
        + creds + " '" + sim.from + "/secure/attachment/" + sourceID
        + "/'; printf -- '\\r\\n--%s--\\r\\n' $B; } | curl -sSf -o /dev/null -u " + creds
        + " -X POST -T - -H 'X-Atlassian-Token: nocheck' "
          "-H \"Content-Type: multipart/form-data; boundary=$B\" '"
        + sim.to + "/rest/api/2/issue/TGT-1/attachments'";
    ChildRun run = runChild({"bash", "-c", script}, "/tmp");
    if (run.status != 0) {
        die("curl pipe failed");
    }
    return run;
}

void deleteAttachments(const bench::SimProcess& sim, const jira::Client& to) {
    for (const jira::Attachment& a : attachmentsOf(to, "TGT-1")) {
        const std::string cmd = std::string("curl -sSf -o /dev/null -X DELETE -u ") + kUser + ":"
                                + kPassword + " '" + sim.to + "/rest/api/2/attachment/" + a.ID
                                + "'";
        if (std::system(cmd.c_str()) != 0) {
            die("cannot delete attachment " + a.ID);
        }
    }
}

void checkCopy(const jira::Client& to, const std::string& sourceID, std::int64_t size) {
    const std::string name = "[External-Attachment-ID-" + sourceID + "] big.bin";
    for (const jira::Attachment& a : attachmentsOf(to, "TGT-1")) {
        if (a.Filename == name && a.Size == size) {
            return;
        }
    }
    die("the copy did not arrive whole on TGT-1");
}

struct Figures {
    double toolCopy = 1e9;
    double toolRun = 1e9;
    double curl = 1e9;
    double toolCPU = 1e9;
    double curlCPU = 1e9;
    long maxRssKiB = 0;
};

Figures benchSize(const std::string& simPath,
                  const std::string& quorvexPath,
                  std::int64_t sizeMiB,
                  int repeat) {
    const std::int64_t size = sizeMiB * 1048576;
    testing::TempDir dir;
    Json from = pushtest::MakeSeed(
        {false, "SRC", {pushtest::SeedIssue("Task", "Large file", {{"key", "SRC-1"}})}});
    from["name"] = "from";
    Json to = pushtest::MakeSeed({false, "TGT", {}});
    to["firstId"] = 50000;
    to["name"] = "to";
    const auto seedPath = dir.Write("seed.json", Json{{"sites", {from, to}}}.dump());
    bench::SimProcess sim;
    if (!bench::StartSim(simPath, seedPath.string(), sim)) {
        die("cannot start " + simPath);
    }
    auto fromClient = restClient(sim.from);
    auto toClient = restClient(sim.to);
    auto posted =
        fromClient->IssueService.PostAttachment("SRC-1", bench::GeneratedFile(size), "big.bin");
    if (posted.err || posted.value.size() != 1) {
        die("cannot seed the source file");
    }
    const std::string sourceID = posted.value[0].ID;

    Json config = pushtest::MakeConfig(sim.from, false, "SRC", sim.to, false, "TGT");
    config["serverFrom"]["syncAttachments"] = "one-way";
    const auto configPath = pushtest::WriteConfig(dir.Path(), config);
    Figures best;
    for (int r = 0; r < repeat; ++r) {
        ChildRun run = runChild({quorvexPath, "pushIssues", "--config", configPath.string()},
                                dir.Path().string());
        if (run.status != 0) {
            die("quorvex pushIssues failed; see " + dir.Path().string());
        }
        checkCopy(*toClient, sourceID, size);
        best.toolRun = std::min(best.toolRun, run.seconds);
        best.toolCopy = std::min(best.toolCopy, copySeconds(dir.Path() / "stdout.txt"));
        best.maxRssKiB = std::max(best.maxRssKiB, run.maxRssKiB);
        best.toolCPU = std::min(best.toolCPU, run.cpuSeconds);
        const ChildRun curl = curlPipe(sim, sourceID);
        best.curl = std::min(best.curl, curl.seconds);
        best.curlCPU = std::min(best.curlCPU, curl.cpuSeconds);
        deleteAttachments(sim, *toClient);
    }
    return best;
}

std::vector<std::int64_t> sizesFrom(const std::string& list) {
    std::vector<std::int64_t> sizes;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        sizes.push_back(std::atoll(item.c_str()));
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    // Only the table goes to standard output; the seeding upload's progress lines would not.
    log::Default().SetOutputs({});
    std::vector<std::int64_t> sizes = {256, 1024};
    int repeat = 2;
    std::string simPath = QUORVEX_JIRA_SIM;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--size-mib") {
            sizes = sizesFrom(argv[i + 1]);
        } else if (arg == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--sim") {
            simPath = argv[i + 1];
        }
    }
    std::printf("%8s %10s %11s %10s %10s %8s %13s %12s %12s\n",
                "MiB",
                "tool MiB/s",
                "(whole run)",
                "curl MiB/s",
                "tool/curl",
                "(whole)",
                "tool peak RSS",
                "tool CPU s",
                "curl CPU s");
    for (std::int64_t sizeMiB : sizes) {
        const Figures f = benchSize(simPath, QUORVEX_BINARY, sizeMiB, repeat);
        const auto mib = static_cast<double>(sizeMiB);
        std::printf("%8lld %10.1f %11.1f %10.1f %10.2f %8.2f %9.1f MiB %12.2f %12.2f\n",
                    static_cast<long long>(sizeMiB),
                    mib / f.toolCopy,
                    mib / f.toolRun,
                    mib / f.curl,
                    f.curl / f.toolCopy,
                    f.curl / f.toolRun,
                    static_cast<double>(f.maxRssKiB) / 1024.0,
                    f.toolCPU,
                    f.curlCPU);
        std::fflush(stdout);
    }
    return 0;
}
