/*
 * Checks that the two Jira sites answer before a push: each site's root address gets a GET, and
 * only after a 200 does it get a second one three seconds later. NewProbeServersManager copies
 * both sites' host, scheme and port and makes a proxy-aware transport. RunProbes walks a table of
 * both sites, marks each "ok" or "nok", and succeeds if any site passed twice; otherwise it
 * returns the table as JSON text.
 */
#include "app/probes.hpp"

#include "http/client.hpp"
#include "http/transport.hpp"
#include "log/logger.hpp"

#include <fmt/format.h>

#include <exception>
#include <map>

namespace quorvex::app {
namespace {

using namespace std::chrono_literals;

using ProbeTable = std::map<std::string, std::map<std::string, std::string>>;

constexpr auto kProbeTimeLimit = 5s;
constexpr auto kPause = 3s;

// The probe client's own time limit on top of whatever client it was given.
std::shared_ptr<http::HttpClient> limited(std::shared_ptr<http::HttpClient> client) {
    return std::make_shared<http::Client>(std::move(client), kProbeTimeLimit);
}

std::string addressOf(const std::map<std::string, std::string>& site) {
    std::string address = site.at("scheme") + "://" + site.at("fqdn");
    const std::string& port = site.at("port");
    if (!port.starts_with('0')) {
        address += ":" + port;
    }
    return address;
}

enum class Outcome { Ok, Failed, OtherStatus };

// One GET; the answer is not read.
Outcome probe(http::HttpClient& client, const std::string& address, int test) {
    auto resp = client.Do(http::NewRequest("GET", address));
    if (!resp) {
        log::Info("Error, remote endpoint not available. " + resp.error().text());
        return Outcome::Failed;
    }
    resp->Body->Close();
    // A status other than 200 leaves the site without a status entry and ends its checks.
    if (resp->StatusCode != 200) {
        return Outcome::OtherStatus;
    }
    log::Info(test == 1 ? "[test #1]HTTP status code: 200" : "[test #2] HTTP status code: 200");
    return Outcome::Ok;
}

} // namespace

ProbeServersManager NewProbeServersManager(const config::Config& conf) {
    auto transport = std::make_shared<http::Transport>();
    transport->SetUseEnvironmentProxy(true);
    ProbeServersManager m;
    m.client = transport;
    m.ServerFrom = conf.serverFrom.host;
    m.ServerTo = conf.serverTo.host;
    m.ServerFromScheme = conf.serverFrom.scheme;
    m.ServerToScheme = conf.serverTo.scheme;
    m.ServerFromPort = std::to_string(conf.serverFrom.port);
    m.ServerToPort = std::to_string(conf.serverTo.port);
    return m;
}

Result<bool> ProbeServersManager::RunProbes(Clock& clock) {
    // The std::map keys order the walk, serverfrom before serverto, and the JSON error lists them
    // the same way.
    ProbeTable table{
        {"serverfrom",
         {{"fqdn", ServerFrom}, {"scheme", ServerFromScheme}, {"port", ServerFromPort}}},
        {"serverto", {{"fqdn", ServerTo}, {"scheme", ServerToScheme}, {"port", ServerToPort}}},
    };
    bool passed = false;
    try {
        auto probeClient = limited(client);
        for (auto& [key, site] : table) {
            std::string address = addressOf(site);
            log::Info(
                fmt::format("Checking L7 of {} field 4 the following FQDN: {}", key, address));
            Outcome first = probe(*probeClient, address, 1);
            if (first == Outcome::Failed) {
                site["status"] = "nok";
                continue;
            }
            if (first == Outcome::OtherStatus) {
                continue;
            }
            // The pause goes through the given clock rather than a direct sleep.
            clock.Sleep(kPause);
            Outcome second = probe(*probeClient, address, 2);
            if (second == Outcome::Failed) {
                site["status"] = "nok";
            } else if (second == Outcome::Ok) {
                site["status"] = "ok";
                // One site passing both tests is enough for the whole probe to succeed.
                passed = true;
            }
        }
    } catch (const log::FatalExit&) {
        throw;
    } catch (const std::exception& e) {
        log::Info(std::string("Error, remote endpoints not available, exiting. ") + e.what());
        throw log::FatalExit();
    }
    if (passed) {
        return true;
    }
    // One tab per level and keys in order, as the table is shown to people.
    return Fail(EncodeJSONIndented(Json(table), '\t', 1));
}

} // namespace quorvex::app
