// End-to-end cost of a push: 500 source issues pushed by the real binary into jira-sim with
// 5 ms added to every request. Reports wall time, HTTP requests per issue, the tool's CPU
// time per issue, its peak memory, and the TCP connections it opened to each site (counted
// by a small forwarding proxy in front of each site).
#include "support/push_harness.hpp"
#include "support/site_pair.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using quorvex::pushtest::Json;

// Runs one push of kIssues seeded issues through the real tool, with every request to both
// simulated sites delayed by kLatency. It prints the wall time, the requests and CPU time per
// issue, the peak memory and the TCP connections per site. A CountingProxy stands in front of each
// site, and the tool's configuration points at the proxy ports, so each connection the tool opens
// passes an accept that increments a counter. A proxy runs one accept thread plus one copying
// thread per connection, and its destructor stops accepting and joins them all. Requests are
// counted from the sites' journals, and resource use comes from getrusage of the children.
constexpr int kIssues = 500;
constexpr std::chrono::milliseconds kLatency{5};

// Accepts on 127.0.0.1 and forwards every connection to the site's port, counting them.
class CountingProxy {
public:
    // Binding port 0 on loopback lets the system choose a free port, which getsockname reads back;
    // the accept thread starts last, once m_port is set.
    explicit CountingProxy(int targetPort) : m_targetPort(targetPort) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listener, 64);
        socklen_t len = sizeof addr;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    // Shutting down and closing the listener makes the blocked accept fail, so acceptLoop returns.
    // Each pump is joined only after its connection has closed.
    ~CountingProxy() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_acceptor.join();
        for (std::thread& t : m_pipes) {
            t.join();
        }
    }

    int Port() const { return m_port; }

    // Counts accepted client connections, including those whose onward connect to the site failed.
    int Connections() const { return m_connections.load(); }

private:
    void acceptLoop() {
        while (!m_stop) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            // Counted before the onward connect, so a refused forward still counts as a connection
            // the tool opened.
            ++m_connections;
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(m_targetPort));
            // If the site refuses, both sockets are closed and the client sees its connection end
            // at once.
            if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                close(client);
                close(server);
                continue;
            }
            // The proxy must not add Nagle delays of its own to what it measures.
            const int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Only the accept thread appends to m_pipes, and the destructor joins it before
            // walking the vector, so the vector needs no lock.
            m_pipes.emplace_back([client, server] { pump(client, server); });
        }
    }

    // Copies bytes in both directions until a read returns end-of-file or an error, or a write is
    // short, then closes both sockets. A 1000 ms poll timeout just loops again.
    static void pump(int a, int b) {
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buffer[65536];
        for (;;) {
            if (poll(fds, 2, 1000) < 0) {
                break;
            }
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                // POLLHUP and POLLERR also lead to a read, so a peer's close shows as a read of 0
                // and ends the pump.
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    continue;
                }
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0 || write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) != n) {
                    closed = true;
                }
            }
            if (closed) {
                break;
            }
        }
        close(a);
        close(b);
    }

    int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_pipes;
};

} // namespace

int main() {
    using namespace quorvex;
    pushtest::SiteSetup fromSpec{false, "SRC", {}};
    for (int i = 1; i <= kIssues; ++i) {
        const std::string key = "SRC-" + std::to_string(i);
        fromSpec.issues.push_back(
            pushtest::SeedIssue("Task", "Benchmark issue " + std::to_string(i), {{"key", key}}));
    }
    pushtest::SitePair sites(pushtest::MakeSeed(fromSpec), pushtest::MakeSeed({false, "TGT", {}}));
    if (!sites.Started()) {
        std::fprintf(stderr, "could not start jira-sim\n");
        return 1;
    }
    jirasim::Site& from = *sites.from;
    jirasim::Site& to = *sites.to;
    // Each site gets a fault whose pattern .* matches every path and whose latency is kLatency,
    // the delay the report names.
    for (jirasim::Site* site : {&from, &to}) {
        jirasim::Fault slow;
        slow.pathPattern = ".*";
        slow.times = 0;
        slow.latency = kLatency;
        site->AddFault(slow);
    }
    // The proxies are created after the sites start and before the configuration is written, so
    // their ports can replace the sites' ports.
    CountingProxy fromProxy(from.Port());
    CountingProxy toProxy(to.Port());

    testing::Runner runner;
    Json config = sites.MakeConfig();
    // The tool reaches each site only through its proxy, so every TCP connection it opens is
    // counted.
    config["serverFrom"]["port"] = fromProxy.Port();
    config["serverTo"]["port"] = toProxy.Port();
    const auto configPath = pushtest::WriteConfig(runner.Dir().Path(), config);

    const auto started = std::chrono::steady_clock::now();
    const testing::RunResult run = runner.Run({"pushIssues", "--config", configPath.string()});
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // CPU time adds user and system time; e.g. 1.2 s user plus 0.3 s system is 1.5 s, or 3.00 ms
    // per issue at 500 issues.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                       + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Every journal entry of both sites counts; the journals are not cleared before the run.
    const size_t requests = from.Journal().size() + to.Journal().size();
    // The target search shows how many issues the push created; a failed search prints 0.
    auto created = to.Search("project = TGT");

    std::printf("push of %d issues, %lld ms latency per request\n",
                kIssues,
                static_cast<long long>(kLatency.count()));
    std::printf("exit status          %d\n", run.status);
    std::printf("target issues        %zu\n", created ? created->size() : 0);
    std::printf("wall time            %.2f s\n", wall);
    std::printf("HTTP requests        %zu (%.2f per issue)\n",
                requests,
                static_cast<double>(requests) / kIssues);
    std::printf("CPU time             %.3f s (%.2f ms per issue)\n", cpu, cpu * 1000 / kIssues);
    std::printf("peak memory (RSS)    %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    std::printf("TCP connections      source %d, target %d\n",
                fromProxy.Connections(),
                toProxy.Connections());
    return run.status == 0 ? 0 : 1;
}
