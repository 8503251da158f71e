// Which lock a push takes: one per pair of projects, named after the source site and project
// and the target site and project as the sites see them, never after the configuration file,
// so that two files for the same projects exclude each other.
#pragma once

#include "config/config.hpp"

#include <filesystem>
#include <string>

namespace quorvex::app {

// A site's base URL as it identifies the site: scheme and host in lower case, the port always
// written (443 or 80 when the file leaves it out), the context path without a trailing slash;
// https when no scheme is set, as the push's connections do.
std::string SiteIdentity(const config::Server& server);

// "SRC on http://127.0.0.1:8080/jira -> TGT on https://acme.example:443": the project keys in
// upper case.
std::string PairIdentity(const config::Config& conf);

// The pair's lock file in dir: push-<SRC>-to-<TGT>-<hash of the pair>.lock.
std::filesystem::path PairLockFile(const std::filesystem::path& dir, const config::Config& conf);

} // namespace quorvex::app
