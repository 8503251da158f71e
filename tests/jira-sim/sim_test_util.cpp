/*
 * Builds the fixtures shared by the simulator's tests: two JSON seeds, site start-up, an
 * authenticated HTTP client, path and body helpers, and a raw socket exchange. A test usually
 * starts a site from a seed with StartSite, reaches it with ClientFor and Path, and reads answers
 * with BodyOf. ConnectTo and RawExchange skip the HTTP client so that arbitrary bytes can be sent.
 * Helpers report problems with ADD_FAILURE and return nullptr, null JSON, -1 or an empty string
 * rather than aborting, so callers must check what they get.
 */
#include "sim_test_util.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::jirasim::testing {

// The contextPath "/jira" is what ClientFor and Path detect. The workflow starts at status 1 and
// allows transitions 11 (1→3), 21 (1 or 3→5) and 31 (5→1), which the transition tests trace.
Json ServerSeed() {
    return Json::parse(R"json({
      "name": "from", "flavour": "server", "contextPath": "/jira", "timeZone": "+0100",
      "users": [
        {"name": "alice", "displayName": "Alice Adams", "emailAddress": "alice@example.com",
         "password": "alice-pw", "token": "alice-token"},
        {"name": "bob", "displayName": "Bob Brown", "password": "bob-pw"}
      ],
      "statuses": [
        {"id": "1", "name": "Open", "category": "new"},
        {"id": "3", "name": "In Progress", "category": "indeterminate"},
        {"id": "5", "name": "Resolved", "category": "done"}
      ],
      "workflow": {"initial": "1", "transitions": [
        {"id": "11", "name": "Start Progress", "from": ["1"], "to": "3"},
        {"id": "21", "name": "Resolve", "from": ["1", "3"], "to": "5"},
        {"id": "31", "name": "Reopen", "from": ["5"], "to": "1"}
      ]},
      "securityLevels": [{"id": "10100", "name": "Internal", "description": "Staff only"}],
      "fields": [
        {"id": "customfield_10011", "name": "Epic Name", "issueTypes": ["Epic"], "required": ["Epic"]},
        {"id": "customfield_10014", "name": "Epic Link",
         "schema": {"type": "any", "custom": "com.pyxis.greenhopper.jira:gh-epic-link"}},
        {"id": "customfield_10020", "name": "Team",
         "schema": {"type": "option", "custom": "com.atlassian.jira.plugin.system.customfieldtypes:select"},
         "allowedValues": [{"id": "10300", "value": "Red"}, {"id": "10301", "value": "Blue"}]},
        {"id": "customfield_10030", "name": "Source Key"}
      ],
      "projects": [
        {"key": "ABC", "id": "10000", "name": "Alpha", "lead": "alice",
         "components": [{"id": "10200", "name": "Backend"}, {"id": "10201", "name": "Frontend"}],
         "versions": [{"id": "10400", "name": "1.0", "released": true}, {"id": "10401", "name": "2.0"}]},
        {"key": "SUP", "id": "10001", "name": "Support", "projectTypeKey": "service_desk"}
      ],
      "issues": [
        {"key": "ABC-1", "issuetype": "Epic", "summary": "Payments (SRC-7)", "reporter": "alice",
         "customfields": {"customfield_10011": "Payments"}, "created": "2024-03-05T10:00:00.000+0100"},
        {"key": "ABC-2", "issuetype": "Story", "summary": "Card form (SRC-70)", "labels": ["ui"],
         "fixVersions": ["1.0"], "components": ["Frontend"], "assignee": "bob",
         "customfields": {"customfield_10014": "ABC-1", "customfield_10030": "SRC-70"},
         "created": "2024-03-05T11:00:00.000+0100",
         "comments": [{"author": "bob", "body": "First!"}]},
        {"key": "ABC-3", "issuetype": "Sub-task", "parent": "ABC-2", "summary": "Validate card number",
         "status": "In Progress", "created": "2024-03-05T09:00:00.000+0100"},
        {"key": "ABC-4", "issuetype": "Story", "summary": "Refunds \"quoted\" (epic:SRC-7)",
         "labels": ["backend", "money"], "created": "2024-03-06T09:00:00.000+0100"}
      ]
    })json");
}

// There is no contextPath, so the base URL has no path. The only user logs in by email address
// with the password ClientFor sends for sites outside /jira.
Json CloudSeed() {
    return Json::parse(R"json({
      "name": "to", "flavour": "cloud",
      "users": [
        {"accountId": "5b10a2844c20165700ede21g", "displayName": "Alice Adams",
         "emailAddress": "alice@example.com", "password": "api-token-1"}
      ],
      "projects": [{"key": "CLD", "id": "10100", "name": "Cloudy"}],
      "issues": [
        {"key": "CLD-1", "issuetype": "Task", "summary": "One"},
        {"key": "CLD-2", "issuetype": "Task", "summary": "Two"},
        {"key": "CLD-3", "issuetype": "Task", "summary": "Three"}
      ]
    })json");
}

// Site::Start returns either the site or an error. The error text becomes a test failure and the
// result is nullptr, which callers must not dereference unchecked.
std::unique_ptr<Site> StartSite(const Json& seed, SiteOptions options) {
    auto site = Site::Start(seed, std::move(options));
    if (!site) {
        ADD_FAILURE() << site.error().text();
        return nullptr;
    }
    return std::move(*site);
}

// Fn captures the clock's shared counter, so ManualClock::Advance after start still moves the time
// the site sees.
std::unique_ptr<Site> StartSite(const Json& seed, const ManualClock& clock) {
    SiteOptions options;
    options.clock = clock.Fn();
    return StartSite(seed, std::move(options));
}

// Credentials depend on the base URL. One ending in "/jira" (the server seed) gets alice's name
// and password, anything else gets her email and the cloud password. With authenticate false the
// client is anonymous.
std::unique_ptr<httplib::Client> ClientFor(const Site& site, bool authenticate) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", site.Port());
    if (authenticate) {
        if (site.BaseURL().ends_with("/jira")) {
            client->set_basic_auth("alice", "alice-pw");
        } else {
            client->set_basic_auth("alice@example.com", "api-token-1");
        }
    }
    return client;
}

std::string Path(const Site& site, const std::string& rest) {
    std::string base = site.BaseURL();
    auto slash = base.find('/', std::string("http://").size());
    return (slash == std::string::npos ? "" : base.substr(slash)) + rest;
}

// A missing answer (connection error) or a body that does not parse gives null JSON plus a
// recorded failure, so the calling test continues and fails on its own checks.
Json BodyOf(const httplib::Result& r) {
    if (!r) {
        ADD_FAILURE() << "no answer";
        return nullptr;
    }
    try {
        return Json::parse(r->body);
    } catch (const Json::exception& e) {
        ADD_FAILURE() << "not JSON: " << r->body;
        return nullptr;
    }
}

// The port is converted to network byte order for the loopback address. If socket() itself fails,
// connect on -1 fails too, so the result is still -1.
int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Returns an empty string when no connection can be made.
std::string RawExchange(int port, const std::string& request) {
    const int fd = ConnectTo(port);
    if (fd < 0) {
        return {};
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // send may write only part of the buffer, so the loop advances by what was sent.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. On error the
        // loop stops sending but still reads.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    // Read until the answer is complete: closing our side early would make the server drop
    // the connection before it answers.
    std::string answer;
    char buf[4096];
    ssize_t n;
    // The loop stops once the header block ends and the bytes after it reach the Content-Length
    // value; otherwise it reads until the server closes. Example: with headers ending at index 100
    // and "Content-Length: 5", it stops once 109 bytes are held. The 16 skips "Content-Length: ",
    // and stoul stops at the following "\r". The header is matched only in exactly this spelling,
    // and without it the loop waits for the server to close.
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        answer.append(buf, static_cast<size_t>(n));
        auto end = answer.find("\r\n\r\n");
        auto length = answer.find("Content-Length: ");
        if (end != std::string::npos && length != std::string::npos && length < end
            && answer.size() >= end + 4 + std::stoul(answer.substr(length + 16))) {
            break;
        }
    }
    // The answer includes the status line and headers as well as the body.
    close(fd);
    return answer;
}

} // namespace quorvex::jirasim::testing
