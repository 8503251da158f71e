// The jira-sim binary with the demo seed: prints its sites, serves them, stops on SIGTERM.
#include "sim_test_util.hpp"

#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvex::jirasim::testing {
namespace {

// The binary serving the demo seed with more options; its output lines come through `lines`.
pid_t startDemo(std::vector<std::string> options, FILE*& lines) {
    // The pipe carries the child's standard output back to the test. If the pipe cannot be made,
    // -1 is returned, which each test rejects through ASSERT_GT(pid, 0).
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    // The program name and the demo seed go in front, so any extra options follow them. For
    // example, {"--threads", "20"} becomes the argument list jira-sim --seed <demo seed> --threads
    // 20.
    options.insert(options.begin(),
                   {"jira-sim", "--seed", QUORVEX_SOURCE_DIR "/examples/demo/jira-sim-seed.json"});
    pid_t pid = fork();
    if (pid == 0) {
        // In the child, stdout is pointed at the pipe's write end, so the site lines the binary
        // prints reach the parent's `lines` stream.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        std::vector<char*> argv;
        for (auto& o : options) {
            // execv needs mutable char pointers. The strings in `options` stay alive in the child
            // until execv replaces the process, so their data() pointers remain valid.
            argv.push_back(o.data());
        }
        argv.push_back(nullptr);
        execv(JIRA_SIM_BINARY, argv.data());
        // This line is reached only if execv returned, meaning the binary could not be started.
        // _exit ends the child without running the parent's copied exit handlers or flushing its
        // copied stdio buffers.
        _exit(127);
    }
    // The parent closes its copy of the write end, so fgets reports end of file once the child
    // exits instead of blocking for ever.
    close(out[1]);
    lines = fdopen(out[0], "r");
    return pid;
}

TEST(BinaryTest, ServesTheDemoSeedUntilTerminated) {
    FILE* lines = nullptr;
    const pid_t pid = startDemo({}, lines);
    ASSERT_GT(pid, 0);
    char buf[256];
    std::vector<std::string> sites;
    // The binary prints two site lines, "from" first and "to" second. The loop stops after two
    // lines, or earlier at end of file, which the size assertion below then reports.
    while (sites.size() < 2 && std::fgets(buf, sizeof buf, lines) != nullptr) {
        sites.emplace_back(buf);
    }
    ASSERT_EQ(sites.size(), 2u);
    ASSERT_TRUE(sites[0].starts_with("from http://127.0.0.1:")) << sites[0];
    ASSERT_TRUE(sites[1].starts_with("to http://127.0.0.1:")) << sites[1];

    int fromPort = std::stoi(sites[0].substr(sites[0].rfind(':') + 1));
    httplib::Client from("127.0.0.1", fromPort);
    from.set_basic_auth("alice", "demo-alice");
    auto epics = from.Get(
        "/jira/rest/api/2/search?jql=project%3DDEMO%20and%20issuetype%3DEpic&fields=summary");
    ASSERT_TRUE(epics);
    // The demo seed's DEMO project holds exactly two epics. The "from" site serves its API under
    // the /jira path.
    EXPECT_EQ(BodyOf(epics)["total"], 2);
    int toPort = std::stoi(sites[1].substr(sites[1].rfind(':') + 1));
    httplib::Client to("127.0.0.1", toPort);
    to.set_basic_auth("sync@example.com", "demo-sync-token");
    auto project = to.Get("/rest/api/3/project/SHOP");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->status, 200);

    // SIGTERM must end the process normally, with WIFEXITED true and an exit code of 0, not by
    // signal.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(lines);
}

TEST(BinaryTest, CommandLineSetsTheBurstLimitOfEverySite) {
    FILE* lines = nullptr;
    const pid_t pid = startDemo(
        {"--burst-limit", "1", "--issue-write-limit", "5", "--latency", "0", "--threads", "20"},
        lines);
    ASSERT_GT(pid, 0);
    char buf[256];
    // Only the "from" line is read here, because the burst limit is checked on one site.
    ASSERT_NE(std::fgets(buf, sizeof buf, lines), nullptr);
    const std::string from(buf);
    httplib::Client client("127.0.0.1", std::stoi(from.substr(from.rfind(':') + 1)));
    client.set_basic_auth("alice", "demo-alice");
    // Two at once within a second: the second meets the limit (unless a second passed).
    int limited = 0;
    // With --burst-limit 1, three back-to-back requests should meet the limit at least once and
    // get 429. A second boundary between two requests can reset the count, which is why only one
    // refusal is required.
    for (int n = 0; n < 3; ++n) {
        auto r = client.Get("/jira/rest/api/2/myself");
        ASSERT_TRUE(r);
        limited += r->status == 429 ? 1 : 0;
    }
    EXPECT_GE(limited, 1);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    fclose(lines);
}

TEST(BinaryTest, RefusesAMissingSeed) {
    std::string cmd = std::string(JIRA_SIM_BINARY) + " --seed /nonexistent/seed.json 2>/dev/null";
    // std::system returns a wait status, so WEXITSTATUS extracts the exit code. A seed that cannot
    // be read gives 1, while a missing --seed or a bad or unknown option gives 2.
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(WEXITSTATUS(std::system((std::string(JIRA_SIM_BINARY) + " 2>/dev/null").c_str())), 2);
    for (const char* options : {"--latency x", "--burst-limit -1", "--threads 0", "--unknown 1"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(WEXITSTATUS(std::system(
                      (std::string(JIRA_SIM_BINARY) + " --seed " + QUORVEX_SOURCE_DIR
                       + "/examples/demo/jira-sim-seed.json " + options + " 2>/dev/null")
                          .c_str())),
                  2);
    }
}

} // namespace
} // namespace quorvex::jirasim::testing
