// Shared fixtures of the simulator's tests: a small seeded site and an HTTP client for it.
#pragma once

#include "jira_sim.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

namespace quorvex::jirasim::testing {

// A Server site with context path /jira: project ABC with an epic, two stories (one in the
// epic), a sub-task, versions, components and a select custom field.
Json ServerSeed();

// A Cloud site: project CLD with three tasks, users known by account id.
Json CloudSeed();

std::unique_ptr<Site> StartSite(const Json& seed);

// An HTTP client for the site, authenticated as "alice" (Server) or her account (Cloud).
std::unique_ptr<httplib::Client> ClientFor(const Site& site, bool authenticate = true);

// The context path of the site ("/jira" or "") followed by `rest`.
std::string Path(const Site& site, const std::string& rest);

// The JSON body of an answer; fails the test when it does not parse.
Json BodyOf(const httplib::Result& r);

// Sends raw bytes on a fresh connection and returns everything the server answered.
std::string RawExchange(int port, const std::string& request);

} // namespace quorvex::jirasim::testing
