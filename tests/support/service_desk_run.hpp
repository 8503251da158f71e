// Pushes into a service desk, for the service desk integration tests: source SRC (a service
// desk, id 1, synced like a Jira project) into target TGT (a service desk, id 2), help mapping
// request type 21 to 31 and bug 22 to 32, the selection being the whole source project.
#pragma once

#include "support/push_run.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quorvex::pushtest {

inline constexpr const char* kRequestTypeField = "customfield_10050";

// The request marker of a source issue: "FROM(0.1)(KEY)", 0.1 being the last two labels of
// the source host 127.0.0.1.
std::string Marker(const std::string& sourceKey);

// A source issue of the request type with that name.
Json DeskIssue(const std::string& key,
               const std::string& summary,
               const std::string& requestType,
               const Json& extra = Json::object());

struct DeskOptions {
    bool sourceCloud = false;
    bool targetCloud = false;
    std::string sourceProjectType = "service_desk";
};

std::unique_ptr<PushRun> DeskRun(std::vector<Json> sourceIssues,
                                 std::vector<Json> targetIssues = {},
                                 const DeskOptions& options = {});

// The bodies of an issue's comments.
std::vector<std::string> CommentBodies(const jirasim::Site& site, const std::string& key);

// Whether every body of the comments posted through the service desk resource was public.
bool AllCommentsPublic(const jirasim::Site& site);

// The writes a site received, searches and property writes aside.
size_t Writes(const jirasim::Site& site);

// Comments one way, labels, priorities, the sync-back marker and remote links.
void SyncEverything(Json& config);

} // namespace quorvex::pushtest
