// Shared fixtures of the simulator's tests: a small seeded site and an HTTP client for it.
#pragma once

#include "jira_sim.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorvex::jirasim::testing {

// A Server site with context path /jira: project ABC with an epic, two stories (one in the
// epic), a sub-task, versions, components and a select custom field.
Json ServerSeed();

// A Cloud site: project CLD with three tasks, users known by account id.
Json CloudSeed();

std::unique_ptr<Site> StartSite(const Json& seed, SiteOptions options = {});

// A clock the test moves by hand; starts at 2024-03-05T10:00:00.000Z.
class ManualClock {
public:
    std::function<std::chrono::system_clock::time_point()> Fn() const {
        return [ms = m_ms] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms->load()));
        };
    }

    void Advance(std::chrono::milliseconds by) { *m_ms += by.count(); }

    std::int64_t Ms() const { return m_ms->load(); }

private:
    std::shared_ptr<std::atomic<std::int64_t>> m_ms =
        std::make_shared<std::atomic<std::int64_t>>(1709632800000);
};

// A site of the seed on the clock.
std::unique_ptr<Site> StartSite(const Json& seed, const ManualClock& clock);

// An HTTP client for the site, authenticated as "alice" (Server) or her account (Cloud).
std::unique_ptr<httplib::Client> ClientFor(const Site& site, bool authenticate = true);

// The context path of the site ("/jira" or "") followed by `rest`.
std::string Path(const Site& site, const std::string& rest);

// The JSON body of an answer; fails the test when it does not parse.
Json BodyOf(const httplib::Result& r);

// A fresh connection to 127.0.0.1:port (a socket), or -1.
int ConnectTo(int port);

// Sends raw bytes on a fresh connection and returns everything the server answered.
std::string RawExchange(int port, const std::string& request);

} // namespace quorvex::jirasim::testing
