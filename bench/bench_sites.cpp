/*
 * Starts jira-sim as a child whose standard output is a pipe, takes the two sites' base URLs from
 * its first two lines, and stops and reaps it when the SimProcess is destroyed. Also builds a Jira
 * client that authenticates each request over its own fresh transport, and a read function that
 * makes a patterned file as it is read. StartSim must return true before sim.from and sim.to hold
 * anything.
 */
#include "bench_sites.hpp"

#include "http/client.hpp"
#include "http/transport.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvex::bench {

SimProcess::~SimProcess() {
    // Waiting after SIGTERM reaps the child, so no finished simulator stays in the process table.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool StartSim(const std::string& simPath, const std::string& seedPath, SimProcess& sim) {
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and closes its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string seedArg = seedPath;
    char* argv[] = {
        const_cast<char*>(simPath.c_str()), const_cast<char*>("--seed"), seedArg.data(), nullptr};
    int rc = posix_spawn(&sim.pid, simPath.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so fgets reaches end of file if the simulator exits before
    // it prints two lines, instead of blocking.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    FILE* lines = fdopen(out[0], "r");
    char buf[512];
    for (std::string* url : {&sim.from, &sim.to}) {
        if (std::fgets(buf, sizeof buf, lines) == nullptr) {
            std::fclose(lines);
            return false;
        }
        std::string line(buf);
        *url = line.substr(line.find(' ') + 1);
        url->erase(url->find_last_not_of("\r\n") + 1);
    }
    std::fclose(lines);
    return true;
}

std::unique_ptr<jira::Client>
BasicAuthClient(const std::string& base, const std::string& user, const std::string& password) {
    auto auth = std::make_shared<http::BasicAuthTransport>();
    auth->Username = user;
    auth->Password = password;
    auth->Transport = std::make_shared<http::Transport>();
    auto client =
        jira::NewClient(std::make_shared<http::Client>(auth, std::chrono::minutes(30)), base);
    if (!client) {
        std::cerr << client.error().text() << "\n";
        return nullptr;
    }
    return std::move(*client);
}

jira::ReadFunc GeneratedFile(std::int64_t size) {
    // The counter is shared, so every copy of the returned function continues from the same
    // offset.
    auto sent = std::make_shared<std::int64_t>(0);
    return [size, sent](std::span<char> buf) -> Result<std::size_t> {
        // Each call fills at most what is left. For size 10 and a 4-byte buffer, the calls return
        // 4, 4, 2 and then 0 at the end. The byte at offset k is k % 251, so offset 300 holds 49.
        auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), size - *sent));
        for (std::size_t i = 0; i < n; ++i) {
            buf[i] = static_cast<char>((*sent + static_cast<std::int64_t>(i)) % 251);
        }
        *sent += static_cast<std::int64_t>(n);
        return n;
    };
}

} // namespace quorvex::bench
