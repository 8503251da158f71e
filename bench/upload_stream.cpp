// Streams a generated attachment into a jira-sim site through PostAttachment, then copies it
// from that site's download into another site's upload, and pipes the same download into
// the same upload with plain curl for comparison. Reports MiB/s of each and the peak resident
// memory of this process (the tool's side; jira-sim runs as its own process).
//
// usage: upload_stream_bench [--size-mib N] [--sim PATH]
#include "bench_sites.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Measures three transfers of one generated attachment between two simulated sites, started from
// an inline seed. First a generated body is uploaded to the source issue. Then that attachment is
// downloaded and uploaded to the target issue through the tool's client. Last, the same copy is
// done by a bash pipeline of two curl processes. Each step prints its seconds, its MiB/s and this
// process's peak resident memory so far, read from VmHWM. A step that held the whole file in
// memory would raise that last figure. Any failed step ends the process with status 1.
extern char** environ;

namespace {

using namespace quorvex;

constexpr const char* kSeed = R"({"sites": [
  {"name": "from", "flavour": "server",
   "users": [{"name": "alice", "password": "bench-pw"}],
   "projects": [{"key": "ABC", "id": "10000", "name": "Alpha"}],
   "issues": [{"key": "ABC-1", "issuetype": "Task", "summary": "source"}]},
  {"name": "to", "flavour": "server",
   "users": [{"name": "alice", "password": "bench-pw"}],
   "projects": [{"key": "XYZ", "id": "10000", "name": "Target"}],
   "issues": [{"key": "XYZ-1", "issuetype": "Task", "summary": "target"}]}
]})";

// The highest resident set this process has had so far, in KiB.
long peakResidentKiB() {
    // VmHWM is the kernel's high-water mark of resident memory in KiB; strtol skips the spaces
    // after the label. The result is -1 when no such line is read.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The bundle's attachment client: basic authentication, no retries, one long time limit.
std::unique_ptr<jira::Client> attachmentClient(const std::string& base) {
    // A client that cannot be built ends the process at once with status 1.
    auto client = bench::BasicAuthClient(base, "alice", "bench-pw");
    if (!client) {
        std::exit(1);
    }
    return client;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// MiB/s is bytes / 1048576 / secs; e.g. 1024 MiB in 8 s gives 128.0 MiB/s.
void report(const char* what, std::int64_t bytes, double secs) {
    std::printf("%-44s %8.2f s %9.1f MiB/s   peak RSS so far %6.1f MiB\n",
                what,
                secs,
                static_cast<double>(bytes) / 1048576.0 / secs,
                static_cast<double>(peakResidentKiB()) / 1024.0);
}

std::string attachmentID(const jira::ServiceResult<std::vector<jira::Attachment>>& r,
                         std::int64_t expectedSize) {
    // Exactly one attachment must come back with a Size equal to the bytes sent; anything else is
    // reported as "unexpected answer" unless an error is set, and ends the run.
    if (r.err || r.value.size() != 1 || r.value[0].Size != expectedSize) {
        std::cerr << "upload failed: " << (r.err ? r.err->text() : "unexpected answer") << "\n";
        std::exit(1);
    }
    return r.value[0].ID;
}

} // namespace

int main(int argc, char** argv) {
    std::int64_t sizeMiB = 1024;
    std::string simPath = QUORVEX_JIRA_SIM;
    // Options are read in pairs; unknown options and a last option without a value are ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--size-mib") {
            sizeMiB = std::atoll(argv[i + 1]);
        } else if (arg == "--sim") {
            simPath = argv[i + 1];
        }
    }
    // E.g. the default 1024 MiB is 1073741824 bytes.
    const std::int64_t size = sizeMiB * 1048576;
    // The process id in the name keeps concurrent runs from sharing a seed file.
    std::string seedPath = "/tmp/upload_stream_bench_seed." + std::to_string(getpid()) + ".json";
    std::ofstream(seedPath) << kSeed;
    bench::SimProcess sim;
    if (!bench::StartSim(simPath, seedPath, sim)) {
        std::cerr << "cannot start " << simPath << "\n";
        return 1;
    }
    // The seed file is needed only until the simulator has started.
    std::remove(seedPath.c_str());
    std::printf("attachment of %lld MiB; jira-sim %s and %s; baseline RSS %.1f MiB\n",
                static_cast<long long>(sizeMiB),
                sim.from.c_str(),
                sim.to.c_str(),
                static_cast<double>(peakResidentKiB()) / 1024.0);

    auto from = attachmentClient(sim.from);
    auto to = attachmentClient(sim.to);

    auto start = std::chrono::steady_clock::now();
    std::string id = attachmentID(
        from->IssueService.PostAttachment("ABC-1", bench::GeneratedFile(size), "bench.bin"), size);
    report("generated source -> PostAttachment", size, seconds(start));

    start = std::chrono::steady_clock::now();
    jira::DoResult download = from->IssueService.DownloadAttachment(id);
    if (download.err) {
        std::cerr << "download failed: " << download.err->text() << "\n";
        return 1;
    }
    auto copied =
        to->IssueService.PostAttachment("XYZ-1", jira::ReadFrom(*download.resp->Body), "bench.bin");
    // Closed only after PostAttachment returns, because the upload reads from this body.
    download.resp->Body->Close();
    // The copy is checked against the same size; its id is not needed.
    attachmentID(copied, size);
    double toolSecs = seconds(start);
    report("site download -> PostAttachment (quorvex)", size, toolSecs);

    // The same copy with plain curl: the download piped into a streamed (chunked) multipart
    // upload framed by the shell.
    std::string script =
        "set -o pipefail; B=curlbenchboundary; "
        "{ printf -- '--%s\\r\\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"curl.bin\"\\r\\nContent-Type: application/octet-stream\\r\\n\\r\\n' $B; "
        "curl -sSf -u alice:bench-pw '"
        + sim.from + "/secure/attachment/" + id
        + "/'; printf -- '\\r\\n--%s--\\r\\n' $B; } | curl -sSf -o /dev/null -u alice:bench-pw "
          "-X POST -T - -H 'X-Atlassian-Token: nocheck' "
          "-H \"Content-Type: multipart/form-data; boundary=$B\" '"
        + sim.to + "/rest/api/2/issue/XYZ-1/attachments'";
    // The shell wraps the download in multipart framing with printf, and pipefail makes a failure
    // of either curl fail the pipeline. The timing includes starting bash and both curl processes.
    start = std::chrono::steady_clock::now();
    pid_t curlPid = -1;
    const char* curlArgv[] = {"bash", "-c", script.c_str(), nullptr};
    if (posix_spawnp(&curlPid, "bash", nullptr, nullptr, const_cast<char**>(curlArgv), environ)
        != 0) {
        std::cerr << "cannot run curl\n";
        return 1;
    }
    int status = 0;
    waitpid(curlPid, &status, 0);
    // Only a normal exit with status 0 counts; otherwise no curl rate or comparison is printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "curl pipe failed\n";
        return 1;
    }
    double curlSecs = seconds(start);
    report("site download -> upload (curl | curl)", size, curlSecs);
    // Above 1 means the tool's copy was faster; e.g. curl at 10 s and the tool at 8 s gives 1.25.
    std::printf("quorvex copy rate / curl copy rate: %.2f\n", curlSecs / toolSecs);
    return 0;
}
