// A Jira client of ours talking to an in-process jira-sim site, for the service tests.
#pragma once

#include "http/client.hpp"
#include "jira/client.hpp"
#include "jira_sim.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvex::jira::testing {

// Server flavour, context path /jira: project ABC (an epic, a story with custom fields,
// comments and versions), user alice.
inline Json ServerSeed() {
    // The text is parsed on every call, so each test gets its own seed to edit. Issues start in
    // status 1, with one transition, 11, leading to status 3.
    return Json::parse(R"json({
      "name": "server", "flavour": "server", "contextPath": "/jira",
      "users": [{"name": "alice", "displayName": "Alice Adams", "password": "alice-pw"}],
      "statuses": [{"id": "1", "name": "Open", "category": "new"},
                   {"id": "3", "name": "In Progress", "category": "indeterminate"}],
      "workflow": {"initial": "1", "transitions": [
        {"id": "11", "name": "Start Progress", "from": ["1"], "to": "3"}]},
      "fields": [
        {"id": "customfield_10011", "name": "Epic Name", "issueTypes": ["Epic"]},
        {"id": "customfield_10014", "name": "Epic Link"},
        {"id": "customfield_10020", "name": "Team",
         "schema": {"type": "option", "custom": "com.atlassian.jira.plugin.system.customfieldtypes:select"},
         "allowedValues": [{"id": "10300", "value": "Red"}, {"id": "10301", "value": "Blue"}]}
      ],
      "projects": [
        {"key": "ABC", "id": "10000", "name": "Alpha", "lead": "alice",
         "versions": [{"id": "10400", "name": "1.0", "released": true}, {"id": "10401", "name": "2.0"}]}
      ],
      "issues": [
        {"key": "ABC-1", "issuetype": "Epic", "summary": "Payments",
         "customfields": {"customfield_10011": "Payments"}},
        {"key": "ABC-2", "issuetype": "Story", "summary": "Card form",
         "customfields": {"customfield_10014": "ABC-1"}}
      ]
    })json");
}

// Cloud flavour with no context path: project CLD with a single task CLD-1, and one user known by
// account id and email whose password is the API token.
inline Json CloudSeed() {
    return Json::parse(R"json({
      "name": "cloud", "flavour": "cloud",
      "users": [{"accountId": "5b10a2844c20165700ede21g", "displayName": "Alice Adams",
                 "emailAddress": "alice@example.com", "password": "api-token-1"}],
      "projects": [{"key": "CLD", "id": "10100", "name": "Cloudy"}],
      "issues": [{"key": "CLD-1", "issuetype": "Task", "summary": "One"}]
    })json");
}

// A started site and a client of ours logged in to it.
struct SimSite {
    // Both stay null when the site cannot start; client also stays null when NewClient fails.
    std::unique_ptr<jirasim::Site> site;
    std::unique_ptr<Client> client;
};

inline SimSite StartSimSite(const Json& seed) {
    SimSite s;
    auto started = jirasim::Site::Start(seed);
    if (!started) {
        ADD_FAILURE() << started.error().text();
        return s;
    }
    s.site = std::move(*started);
    auto auth = std::make_shared<http::BasicAuthTransport>();
    // The credentials must match the users of ServerSeed and CloudSeed: Cloud logs in by email
    // with the token, Server by user name; any seed not of the cloud flavour gets the server
    // credentials.
    bool cloud = seed.value("flavour", "") == "cloud";
    auth->Username = cloud ? "alice@example.com" : "alice";
    auth->Password = cloud ? "api-token-1" : "alice-pw";
    auto client = NewClient(auth->Client(), s.site->BaseURL());
    if (!client) {
        ADD_FAILURE() << client.error().text();
        return s;
    }
    s.client = std::move(*client);
    return s;
}

// The one request whose path contains pathPart.
inline jirasim::JournalEntry
OnlyRequest(const jirasim::Site& site, std::string_view method, std::string_view pathPart) {
    auto calls = site.Journal(method, pathPart);
    // A count other than one fails the test without stopping it; with none a default entry is
    // returned, with several the first.
    EXPECT_EQ(calls.size(), 1U) << method << " " << pathPart;
    return calls.empty() ? jirasim::JournalEntry{} : calls.front();
}

inline std::string HeaderOf(const jirasim::JournalEntry& e, std::string_view name) {
    for (const auto& [k, v] : e.headers) {
        // Names compare case-insensitively; the first match wins and an absent header gives an
        // empty string.
        if (EqualFold(k, name)) {
            return v;
        }
    }
    return {};
}

} // namespace quorvex::jira::testing
