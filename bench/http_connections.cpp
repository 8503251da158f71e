// N requests through N freshly made Jira clients (as the push makes them, per page and per
// issue) against a loopback server: requests per second, and how many TCP connections the
// server accepted. Run once with clones of one site transport (connections shared) and once
// with a new transport per client, for comparison.
#include "http/client.hpp"
#include "http/retry.hpp"
#include "http/transport.hpp"
#include "jira/client.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace quorvex;
using namespace std::chrono_literals;

// Each accepted TCP connection reaches the server from its own client port. The set of remote
// ports therefore stands for the number of connections.
struct Server {
    httplib::Server http;
    std::mutex mutex;
    std::set<int> clientPorts;
    std::thread thread;
    int port = 0;

    Server() {
        // The keep-alive limit is set very high so the server does not close connections itself.
        // Any new connection then comes from the client side.
        http.set_keep_alive_max_count(1000000);
        http.set_tcp_nodelay(true);
        http.Get("/rest/api/2/issue/ABC-1",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     std::lock_guard lock(mutex);
                     clientPorts.insert(req.remote_port);
                     res.set_content(R"({"id":"10001","key":"ABC-1","fields":{"summary":"s"}})",
                                     "application/json");
                 });
        // The OS picks a free loopback port. The loop below waits until the server is listening,
        // so the first request does not race the listener.
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) {
            std::this_thread::yield();
        }
    }

    ~Server() {
        http.stop();
        thread.join();
    }

    // Returns the count and clears the set, so the second run counts only its own connections.
    size_t Connections() {
        std::lock_guard lock(mutex);
        size_t n = clientPorts.size();
        clientPorts.clear();
        return n;
    }
};

std::unique_ptr<jira::Client> freshClient(const std::shared_ptr<http::Transport>& transport,
                                          const std::string& url,
                                          std::ostream& quiet) {
    // The client stack runs from the inside out: basic auth over the given transport, a client
    // with a 10 s limit, a retry layer whose log goes to the quiet stream, and the Jira client on
    // top.
    auto auth = std::make_shared<http::BasicAuthTransport>("u", "p", transport);
    auto inner = std::make_shared<http::Client>(auth, 10s);
    auto retry = std::make_shared<http::RetryClient>(
        inner,
        [](const http::Response* r, const Error* e) {
            return http::customRetryPolicy(r, e, nullptr);
        },
        SystemClock(),
        quiet);
    return std::move(*jira::NewClient(std::make_shared<http::Client>(retry), url));
}

void run(const char* label, Server& server, int n, bool shared) {
    std::ostringstream quiet;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port);
    auto site = std::make_shared<http::Transport>();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        // With shared set, every client gets a clone of one site transport. Otherwise each client
        // gets a brand-new transport.
        auto transport = shared ? site->Clone() : std::make_shared<http::Transport>();
        auto client = freshClient(transport, url, quiet);
        jira::Issue issue;
        // The request must decode into an issue with key ABC-1. Any failure ends the process with
        // exit 1.
        auto r = client->Do(*client->NewRequest("GET", "rest/api/2/issue/ABC-1"), &issue);
        if (!r || issue.Key != "ABC-1") {
            std::fprintf(stderr, "request %d failed\n", i);
            std::exit(1);
        }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The rate covers building each client as well as its request. The connection count is read,
    // and reset, after the loop.
    std::printf("%-28s %6d requests  %8.0f requests/s  %5zu TCP connections accepted\n",
                label,
                n,
                n / secs,
                server.Connections());
}

} // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    Server server;
    run("clones of one site transport", server, n, true);
    run("new transport per client", server, n, false);
    return 0;
}
