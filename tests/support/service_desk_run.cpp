/*
 * Builds push runs between two service-desk projects for the service desk tests. DeskRun merges a
 * desk seed patch into each side, starts the sites through PushRun, then maps request types and
 * the request type field into the config. The remaining helpers read a run's outcome: comment
 * bodies, whether every comment posted through the service desk request resource was public, and a
 * count of writes. SyncEverything turns on optional sync features on the from side and must be
 * applied to the config before Push.
 */
#include "support/service_desk_run.hpp"

namespace quorvex::pushtest {

std::string Marker(const std::string& sourceKey) {
    // For SRC-1 this gives "FROM(0.1)(SRC-1)".
    return "FROM(0.1)(" + sourceKey + ")";
}

namespace {

// Seed patch: the project is a service desk with these request types, and the site has
// the customer request type field and a customer, carol.
Json deskPatch(bool cloud, const std::string& project, const std::string& deskId, Json types) {
    // Made only to borrow the default seed's fields and users; the returned patch replaces the
    // fields, users and projects arrays whole, since a merge patch replaces arrays rather than
    // appending to them.
    Json seed = MakeSeed({cloud, project, {}});
    seed["fields"].push_back({{"id", kRequestTypeField},
                              {"name", "Customer Request Type"},
                              {"schema",
                               {{"type", "sd-customerrequesttype"},
                                {"custom", "com.atlassian.servicedesk:vp-origin"}}}});
    seed["users"].push_back({{"name", "carol"},
                             {"accountId", "acc-carol"},
                             {"displayName", "Carol Customer"},
                             {"password", "carol-secret"}});
    return {
        {"fields", seed["fields"]},
        {"users", seed["users"]},
        {"projects",
         {{{"key", project}, {"name", project + " project"}, {"projectTypeKey", "service_desk"}}}},
        {"serviceDesks",
         {{{"id", deskId}, {"project", project}, {"requestTypes", std::move(types)}}}}};
}

// Source request types 21 to 23; DeskRun maps only 21 and 22, so 23 has no mapping.
const Json kSourceTypes = Json::parse(R"([
    {"id": "21", "name": "Get IT help", "issueType": "Task"},
    {"id": "22", "name": "Report a bug", "issueType": "Task"},
    {"id": "23", "name": "Ask a question", "issueType": "Task"}])");

// Help takes every field the sync sends; Plain has no attachment field.
const Json kTargetTypes = Json::parse(R"([
    {"id": "31", "name": "Help", "issueType": "Task",
     "fields": ["summary", "description", "labels", "priority", "attachment"]},
    {"id": "32", "name": "Plain", "issueType": "Task", "fields": ["summary", "description"]}])");

} // namespace

Json DeskIssue(const std::string& key,
               const std::string& summary,
               const std::string& requestType,
               const Json& extra) {
    // extra is applied afterwards, so it can override key or requestType.
    Json fields = {{"key", key}, {"requestType", requestType}};
    fields.update(extra);
    return SeedIssue("Task", summary, fields);
}

std::unique_ptr<PushRun> DeskRun(std::vector<Json> sourceIssues,
                                 std::vector<Json> targetIssues,
                                 const DeskOptions& options) {
    Json sourcePatch = deskPatch(options.sourceCloud, "SRC", "1", kSourceTypes);
    // Lets a test give the source another project type while keeping the rest of the desk seed.
    sourcePatch["projects"][0]["projectTypeKey"] = options.sourceProjectType;
    // The target's ids start elsewhere, so an id taken from the wrong site finds nothing.
    Json targetPatch = deskPatch(options.targetCloud, "TGT", "2", kTargetTypes);
    targetPatch["firstId"] = 50000;
    auto run = std::make_unique<PushRun>(options.sourceCloud,
                                         std::move(sourceIssues),
                                         options.targetCloud,
                                         std::move(targetIssues),
                                         sourcePatch,
                                         targetPatch);
    // A site that failed to start has already recorded a test failure; the run is returned
    // unconfigured so the test can stop.
    if (!run->from || !run->to) {
        return run;
    }
    Json& from = run->config["serverFrom"];
    Json& to = run->config["serverTo"];
    // The names help and bug map to source ids 21 and 22 and to target ids 31 (Help) and 32
    // (Plain), so a bug request lands in Plain, which has no attachment field.
    from["serviceDesk"] = {{"id", "1"}, {"requestTypes", {{"help", "21"}, {"bug", "22"}}}};
    from["customFields"]["requestType"] = kRequestTypeField;
    to["isJiraServiceDesk"] = true;
    to["serviceDesk"] = {{"id", "2"}, {"requestTypes", {{"help", "31"}, {"bug", "32"}}}};
    to["customFields"]["requestType"] = kRequestTypeField;
    // Selects every SRC issue in key order.
    run->config["pushJQL"] = "project = SRC ORDER BY key ASC";
    return run;
}

std::vector<std::string> CommentBodies(const jirasim::Site& site, const std::string& key) {
    std::vector<std::string> out;
    for (const Json& comment : site.Comments(key)) {
        // The body is converted to a string, so each comment must have a string body.
        out.push_back(comment["body"]);
    }
    return out;
}

bool AllCommentsPublic(const jirasim::Site& site) {
    for (const auto& call : site.Journal("POST", "/rest/servicedeskapi/request/")) {
        if (call.path.ends_with("/comment")
            && Json::parse(call.body).value("public", false) != true) {
            return false;
        }
    }
    return true;
}

size_t Writes(const jirasim::Site& site) {
    size_t n = 0;
    for (const auto& call : site.Journal()) {
        // The bool adds one for each call that is not a GET and not under /search or /properties/;
        // a POST creating an issue counts, a PUT under /properties/ does not.
        n += call.method != "GET" && call.path.find("/search") == std::string::npos
             && call.path.find("/properties/") == std::string::npos;
    }
    return n;
}

void SyncEverything(Json& config) {
    Json& from = config["serverFrom"];
    from["syncComments"] = "one-way";
    from["syncOtherSystemFields"] = true;
    from["syncOtherSystemFieldsList"] = {{"labels", true}};
    from["syncPriorities"] = true;
    // Maps source priority id 2 to target id 1 on the priority field; no other priority has an
    // entry.
    from["prioritiesFieldMapping"] = {{"fieldTo", "priority"}, {"mapping", {{"2", "1"}}}};
    from["syncIssueKeyOnSummary"] = true;
    from["createTargetRemoteLink"] = true;
}

} // namespace quorvex::pushtest
