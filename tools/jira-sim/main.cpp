// jira-sim: serves the simulated Jira sites of a seed file on 127.0.0.1 until SIGINT or
// SIGTERM. Prints one line per site: its name and base URL.
#include "jira_sim.hpp"

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Prints the option summary to stderr and returns 2, which main passes on as the exit status for
// every malformed command line.
int usage() {
    std::cerr << "usage: jira-sim --seed FILE [--port N] [--latency MS] [--burst-limit N]\n"
                 "                [--issue-write-limit N] [--threads N]\n"
                 "  FILE holds one site object, or {\"sites\": [site, ...]}.\n"
                 "  --port N: the first site listens on N, the next on N+1, ... (default: free "
                 "ports);\n"
                 "  a site's own \"port\" in the seed wins.\n"
                 "  --latency MS: every request of every site waits MS milliseconds first.\n"
                 "  --burst-limit N: at most N requests per second to one resource with one "
                 "method,\n"
                 "  then 429 (RateLimit-Reason: jira-burst-based).\n"
                 "  --issue-write-limit N: at most N writes per second to one issue, then 429\n"
                 "  (RateLimit-Reason: jira-per-issue-on-write).\n"
                 "  --threads N: connections each site serves at once (default 32).\n"
                 "  These options win over the seed's \"latencyMs\", \"burstLimit\" and "
                 "\"issueWriteLimit\".\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string seedPath;
    int port = 0;
    quorvex::jirasim::SiteOptions shared;
    // Each option except --seed takes a non-negative integer. The integer is parsed before the
    // option name is checked, and any trailing text rejects it: "--port 80x" uses 2 of 3
    // characters and so goes to usage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = i + 1 < argc;
        int value = 0;
        // When the last argument has no value after it, valued is false and the option falls
        // through to usage below.
        if (valued && arg != "--seed") {
            try {
                size_t used = 0;
                value = std::stoi(argv[i + 1], &used);
                if (used != std::strlen(argv[i + 1]) || value < 0) {
                    return usage();
                }
            } catch (const std::exception&) {
                return usage();
            }
        }
        if (arg == "--seed" && valued) {
            seedPath = argv[++i];
        } else if (arg == "--port" && valued) {
            port = value;
        } else if (arg == "--latency" && valued) {
            shared.latency = std::chrono::milliseconds(value);
        } else if (arg == "--burst-limit" && valued) {
            shared.burstLimit = value;
        } else if (arg == "--issue-write-limit" && valued) {
            shared.issueWriteLimit = value;
        } else if (arg == "--threads" && valued && value > 0) {
            shared.threads = value;
        } else {
            return usage();
        }
        // Steps over the option's value; --seed already moved past its value with ++i.
        if (arg != "--seed") {
            ++i;
        }
    }
    if (seedPath.empty() || port > 65535) {
        return usage();
    }
    std::ifstream in(seedPath);
    if (!in) {
        std::cerr << "jira-sim: cannot read " << seedPath << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    quorvex::jirasim::Json seed;
    try {
        seed = quorvex::jirasim::Json::parse(text.str());
    } catch (const std::exception& e) {
        std::cerr << "jira-sim: " << seedPath << ": " << e.what() << "\n";
        return 1;
    }
    // A seed with a "sites" key uses that array; any other seed becomes a one-site array of
    // itself.
    quorvex::jirasim::Json sites =
        seed.contains("sites") ? seed["sites"] : quorvex::jirasim::Json::array({seed});

    // Block the stop signals before any server thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is inherited by every thread created afterwards, so a signal stays pending for
    // sigwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<std::unique_ptr<quorvex::jirasim::Site>> running;
    for (size_t n = 0; n < sites.size(); ++n) {
        quorvex::jirasim::SiteOptions options = shared;
        // A site's own "port" wins. Without one, --port 8000 gives three sites 8000, 8001 and
        // 8002, and no --port gives 0 to each.
        options.port = sites[n].value("port", port == 0 ? 0 : port + static_cast<int>(n));
        auto site = quorvex::jirasim::Site::Start(sites[n], options);
        // One site that cannot start makes the program exit with status 1.
        if (!site) {
            std::cerr << "jira-sim: site " << n + 1 << ": " << site.error().text() << "\n";
            return 1;
        }
        // An unnamed site is labelled by its 1-based position, such as "site2".
        std::string name =
            (*site)->Name().empty() ? "site" + std::to_string(n + 1) : (*site)->Name();
        // std::endl flushes, so a process reading stdout sees each line as soon as that site is
        // listening.
        std::cout << name << " " << (*site)->BaseURL() << std::endl;
        running.push_back(std::move(*site));
    }
    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; received holds which one.
    sigwait(&stopSignals, &received);
    // Sites are stopped in the order they were started.
    for (auto& site : running) {
        site->Stop();
    }
    std::cerr << "jira-sim: stopped (" << strsignal(received) << ")\n";
    return 0;
}
