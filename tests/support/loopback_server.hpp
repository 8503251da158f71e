// A cpp-httplib server on 127.0.0.1 with a port of the system's choosing, run on its own
// thread for the life of the object; tests register handlers before Start.
#pragma once

#include "http/http_client.hpp"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace quorvex::testing {

class LoopbackServer {
public:
    LoopbackServer() {
        server.set_keep_alive_max_count(100000);
        server.set_tcp_nodelay(true);
        // Each accepted connection shows up as a distinct client port.
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_clientPorts.insert(req.remote_port);
            ++m_requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }

    ~LoopbackServer() { Stop(); }

    void Start() {
        port = server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::yield();
        }
    }

    void Stop() {
        if (m_thread.joinable()) {
            server.stop();
            m_thread.join();
        }
    }

    std::string URL(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    size_t Connections() const {
        std::lock_guard lock(m_mutex);
        return m_clientPorts.size();
    }

    int Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    httplib::Server server;
    int port = 0;

private:
    mutable std::mutex m_mutex;
    std::set<int> m_clientPorts;
    int m_requests = 0;
    std::thread m_thread;
};

// A port nobody listens on: one the system just handed out and took back.
// The whole body of an answer, read and closed; a failed read shows in the text.
inline std::string BodyOf(http::Response& r) {
    auto b = http::ReadAll(*r.Body);
    r.Body->Close();
    return b ? *b : "<read failed: " + b.error().text() + ">";
}

inline int RefusedPort() {
    LoopbackServer s;
    s.Start();
    int port = s.port;
    s.Stop();
    return port;
}

} // namespace quorvex::testing
