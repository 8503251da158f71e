/*
 * Builds the seeds and configuration for workflow status tests, plus helpers that read results
 * back. sourceSeed and targetSeed take MakeSeed's SRC and TGT projects, set their statuses,
 * workflow and time zone, and add alice and bob. StatusRun hands both seeds to PushRun and, once
 * it has started, puts WorkflowSettings under syncSettings.workflowStatus. StatusTask,
 * StatusChange, WithHistory and WithSyncedAt compose seed issues, and StatusOf, PropertyOf, Logged
 * and StatusRequests inspect sites and runs afterwards.
 */
#include "support/status_run.hpp"

#include "core/text.hpp"

namespace quorvex::pushtest {

// Source: To Do 1, In Progress 3, Done 10000, Blocked 4, Review 5; transitions 11, 21 and 31
// lead from anywhere to To Do, In Progress and Done.
void AddSourceWorkflow(Json& seed) {
    // Assignment replaces any statuses the seed had; these ids are the ones WorkflowSettings maps.
    seed["statuses"] = Json::parse(R"([
        {"id": "1", "name": "To Do", "category": "new"},
        {"id": "3", "name": "In Progress", "category": "indeterminate"},
        {"id": "10000", "name": "Done", "category": "done"},
        {"id": "4", "name": "Blocked", "category": "indeterminate"},
        {"id": "5", "name": "Review", "category": "indeterminate"}])");
    seed["workflow"] = Json::parse(R"({"initial": "1", "transitions": [
        {"id": "11", "name": "Back to do", "to": "1"},
        {"id": "21", "name": "Start", "to": "3"},
        {"id": "31", "name": "Done", "to": "10000"}]})");
    seed["timeZone"] = "+0100";
}

// Target: Open 101, Doing 103, Closed 110. Start (711) only from Open, Finish (721) only
// from Doing; Back to doing (712), Reopen (701) and Close (702) from anywhere.
void AddTargetWorkflow(Json& seed) {
    seed["statuses"] = Json::parse(R"([
        {"id": "101", "name": "Open", "category": "new"},
        {"id": "103", "name": "Doing", "category": "indeterminate"},
        {"id": "110", "name": "Closed", "category": "done"}])");
    // Start and Finish are the only transitions with a from list; the other three apply from any
    // status.
    seed["workflow"] = Json::parse(R"({"initial": "101", "transitions": [
        {"id": "711", "name": "Start", "from": ["101"], "to": "103"},
        {"id": "721", "name": "Finish", "from": ["103"], "to": "110"},
        {"id": "712", "name": "Back to doing", "to": "103"},
        {"id": "701", "name": "Reopen", "to": "101"},
        {"id": "702", "name": "Close", "to": "110"}]})");
    seed["timeZone"] = "-0500";
}

namespace {

void addPeople(Json& seed) {
    // push_back appends to whatever users the seed already has, and turns a null users into an
    // array.
    seed["users"].push_back(
        {{"name", "alice"}, {"accountId", "acc-alice"}, {"displayName", "Alice"}});
    seed["users"].push_back({{"name", "bob"}, {"accountId", "acc-bob"}, {"displayName", "Bob"}});
}

} // namespace

Json WorkflowSettings(const std::string& direction) {
    // sourceToTarget keys are source status ids and its values are target transition ids;
    // targetToSource maps target status ids to source transition ids. For In Progress 3 the
    // default is Back to doing 712, and Start 711 is named under Open 101, the one status the
    // target allows Start from.
    Json settings = Json::parse(R"({"enabled": true, "mappings": {"workflows": {"tasks": {
        "issueTypes": ["task"],
        "sourceToTarget": {
            "1": {"default": "701"},
            "3": {"default": "712", "transitions": {"101": "711"}},
            "10000": {"default": "702", "transitions": {"default": "721"}},
            "4": {"default": "_ignore_"}},
        "targetToSource": {
            "101": {"default": "11"},
            "103": {"default": "21"},
            "110": {"default": "31"}}}}}})");
    // The direction is stored as given.
    settings["direction"] = direction;
    return settings;
}

Json StatusTask(const std::string& key,
                const std::string& summary,
                const std::string& status,
                int day) {
    // day fills %02d, so 5 gives created 2023-01-05T10:00:00.000+0000.
    return SeedIssue("Task",
                     summary,
                     {{"key", key},
                      {"status", status},
                      {"created", Sprintf("2023-01-%02dT10:00:00.000+0000", day)}});
}

Json StatusChange(const std::string& author,
                  const std::string& created,
                  const std::string& from,
                  const std::string& to) {
    // One status item; fromString and toString stay empty, and from and to carry whatever the
    // caller passes.
    return {{"author", author},
            {"created", created},
            {"items",
             {{{"field", "status"},
               {"fieldtype", "jira"},
               {"from", from},
               {"fromString", ""},
               {"to", to},
               {"toString", ""}}}}};
}

Json WithHistory(Json issue, std::vector<Json> changes) {
    issue["changelog"] = std::move(changes);
    return issue;
}

Json WithSyncedAt(Json issue, const std::string& lastSync) {
    // Replaces the whole properties object, so any other properties the issue had are dropped.
    issue["properties"] = {{kWorkflowProperty, {{"lastSyncAtStatus", lastSync}}}};
    return issue;
}

Json SyncedTask(const std::string& key,
                const std::string& summary,
                const std::string& status,
                int day,
                std::vector<Json> history) {
    return WithSyncedAt(WithHistory(StatusTask(key, summary, status, day), std::move(history)),
                        kSeededSync);
}

namespace {

Json sourceSeed(std::vector<Json> issues) {
    Json seed = MakeSeed({false, "SRC", std::move(issues)});
    AddSourceWorkflow(seed);
    addPeople(seed);
    return seed;
}

Json targetSeed(bool cloud, std::vector<Json> issues) {
    Json seed = MakeSeed({cloud, "TGT", std::move(issues)});
    AddTargetWorkflow(seed);
    addPeople(seed);
    return seed;
}

} // namespace

StatusRun::StatusRun(std::vector<Json> sourceIssues,
                     std::vector<Json> targetIssues,
                     const std::string& direction,
                     bool targetCloud)
    : PushRun(SeedPair{sourceSeed(std::move(sourceIssues)),
                       targetSeed(targetCloud, std::move(targetIssues))}) {
    // When the PushRun has not started, the configuration is left untouched.
    if (Started()) {
        config["syncSettings"]["workflowStatus"] = WorkflowSettings(direction);
    }
}

std::string StatusOf(const jirasim::Site& site, const std::string& key) {
    // An issue without a status name gives an empty string.
    return Field(site, key, "status").value("name", "");
}

Json PropertyOf(const jirasim::Site& site, const std::string& key) {
    // An absent property gives a null Json.
    return site.Property(key, kWorkflowProperty).value_or(Json());
}

std::vector<std::string> Logged(const testing::RunResult& run, const std::string& text) {
    std::vector<std::string> out;
    for (const Json& entry : LogLines(run, text)) {
        // Only entries whose msg equals text exactly are kept, written as the level, a colon and
        // the text.
        if (entry.value("msg", "") == text) {
            out.push_back(entry.value("level", "") + ": " + text);
        }
    }
    return out;
}

size_t Requests(const jirasim::Site& site, const std::string& method, const std::string& part) {
    return site.Journal(method, part).size();
}

size_t StatusRequests(const jirasim::Site& site, const std::string& key) {
    // The slash after the key matters: "/issue/TGT-1/" does not occur in TGT-10's paths. For TGT-1
    // the three parts are /issue/TGT-1/properties/mirrantWorkflowIssueProperty,
    // /issue/TGT-1/transitions and /issue/TGT-1/changelog.
    const std::string issue = "/issue/" + key + "/";
    return Requests(site, "", issue + "properties/" + kWorkflowProperty)
           + Requests(site, "", issue + "transitions") + Requests(site, "", issue + "changelog");
}

} // namespace quorvex::pushtest
