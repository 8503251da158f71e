// Remote links between a source issue and its target, each added once: a second run finds a
// link by its exact URL and adds nothing. Failures are the issue's: logged as "MIRRANT ERROR"
// lines, and the run's error flag is set.
#pragma once

#include "jira/records.hpp"

#include <optional>
#include <string_view>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::jira {
struct IssueService;
} // namespace quorvex::jira

namespace quorvex::sync {

// Whether the issue issueKey has a remote link to url; nullopt when its links cannot be read.
std::optional<bool> hasRemoteLink(run::PushContext& ctx,
                                  const jira::IssueService& issues,
                                  std::string_view issueKey,
                                  std::string_view url);

// Adds the remote link {url, title} to the issue issueIDOrKey (issueKey in the log).
void addRemoteLink(run::PushContext& ctx,
                   const jira::IssueService& issues,
                   std::string_view issueIDOrKey,
                   std::string_view issueKey,
                   std::string_view url,
                   std::string_view title);

// The link from an existing target back on the source issue, when the source does not have
// it yet (through a client of its own).
void processSourceRemoteLinks(run::PushContext& ctx,
                              const jira::Issue& source,
                              std::string_view linkURL,
                              std::string_view linkTitle);

} // namespace quorvex::sync
