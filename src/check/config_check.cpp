/*
 * Checks a configuration against itself and against the two sites it names, collecting findings
 * that either fail a run or only warn. FileFindings gathers what the file alone shows, including
 * whatever start-up validation would log, captured by swapping the logger's outputs and hooks for
 * a recorder. SiteFindings compares configured ids and names with each site's catalogue: issue
 * types, service desks, special and mapped fields, priorities, security levels, workflow
 * transitions and users. RunConfigCheck reads both catalogues, tries pushJQL, merges every
 * finding, logs each one at error or warning level and returns 1 when any finding fails.
 */
#include "check/config_check.hpp"

#include "config/known_keys.hpp"
#include "config/validate.hpp"
#include "core/text.hpp"
#include "fields/custom_field_pairs.hpp"
#include "fields/custom_field_service.hpp"
#include "jira/base_client.hpp"
#include "log/logger.hpp"

#include <algorithm>

namespace quorvex::check {
namespace {

// The most items a finding lists of what the site has.
constexpr size_t kListed = 12;

// Appends findings to the caller's vector in the order the checks run. Path rebuilds a key as the
// file spells it: lookups use lower-cased keys, and WrittenKey maps them back, e.g. label "bug"
// under serverFrom.issueTypes is shown as "Bug" when the file wrote it that way.
class Findings {
public:
    Findings(const config::Settings& settings, std::vector<Finding>& out)
        : m_settings(settings), m_out(out) {}

    void Fail(std::string text) { m_out.push_back({true, std::move(text)}); }

    void Warn(std::string text) { m_out.push_back({false, std::move(text)}); }

    // parent (as shown) and a key below it as the file writes it.
    std::string Path(const std::string& parent, const std::string& foldedKey) const {
        return parent + "." + m_settings.WrittenKey(ToLower(parent) + "." + foldedKey);
    }

    const config::Settings& Settings() const { return m_settings; }

private:
    // Both are references, so a Findings must not outlive the settings or the vector it fills.
    const config::Settings& m_settings;
    std::vector<Finding>& m_out;
};

std::string serverKey(const report::SiteCatalogue& c) {
    // Any side other than "FROM" is reported under serverTo.
    return c.side == "FROM" ? "serverFrom" : "serverTo";
}

// Shows at most kListed items, then "...". Exactly 12 items are all shown with no ellipsis, 13
// give 12 and "...", and none give "none".
std::string listed(const std::vector<report::Named>& items) {
    std::vector<std::string> shown;
    for (const report::Named& item : items) {
        if (shown.size() == kListed) {
            shown.emplace_back("...");
            break;
        }
        shown.push_back(Sprintf("%s %s", item.name, item.id));
    }
    return shown.empty() ? "none" : Join(shown, ", ");
}

const report::Named* byId(const std::vector<report::Named>& items, std::string_view id) {
    // Ids are compared exactly. The pointer points into items and is valid only while that vector
    // lives.
    auto it = std::ranges::find_if(items, [&](const report::Named& n) { return n.id == id; });
    return it != items.end() ? &*it : nullptr;
}

std::vector<report::Named> issueTypesOf(const report::SiteCatalogue& c) {
    std::vector<report::Named> out;
    for (const auto& type : c.issueTypes) {
        out.push_back({type.id, type.name});
    }
    return out;
}

// A mapped value as text: a text, or a whole number written as one.
std::string mappedText(const Json& value) {
    // Floats, booleans, objects and null give "", which the callers take as no value to check,
    // e.g. 10100 gives "10100" but 10100.0 gives "".
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.is_number_integer() ? value.dump() : std::string();
}

// The object at a key path, or an empty one.
Json section(const config::Settings& settings, std::string_view path) {
    auto value = settings.Get(path);
    // A missing or non-object value gives an empty object, so the callers' loops simply run zero
    // times.
    return value && value->is_object() ? *value : Json::object();
}

void checkIssueTypes(Findings& f, const config::Server& server, const report::SiteCatalogue& c) {
    const auto types = issueTypesOf(c);
    for (const auto& [label, id] : server.issueTypes) {
        // "_ignore_" entries are never checked; other ids must match an issue type id of the
        // project exactly.
        if (id == "_ignore_" || byId(types, id) != nullptr) {
            continue;
        }
        f.Fail(Sprintf("%s: issue type %s is not an issue type of project %s (it has: %s)",
                       f.Path(serverKey(c) + ".issueTypes", label),
                       id,
                       c.projectKey,
                       listed(types)));
    }
}

// byName: request types are named by name (into a Jira project), else by id.
void checkServiceDesk(Findings& f,
                      const config::Server& server,
                      const report::SiteCatalogue& c,
                      bool byName) {
    // Skipped only when the server is not marked as a service desk and no desk id is set.
    if (!server.isJiraServiceDesk && server.serviceDesk.id.empty()) {
        return;
    }
    const std::string key = serverKey(c) + ".serviceDesk";
    // Without a desk on the site, the request types cannot be checked, so the method stops after
    // one finding.
    if (!c.serviceDesk) {
        f.Fail(Sprintf("%s.id: project %s is not a service desk", key, c.projectKey));
        return;
    }
    // A wrong desk id fails, but the request types are still checked against the site's own desk.
    if (server.serviceDesk.id != c.serviceDesk->id) {
        f.Fail(Sprintf("%s.id: %s is not the service desk of project %s (its desk is %s)",
                       key,
                       server.serviceDesk.id.empty() ? "(empty)" : server.serviceDesk.id,
                       c.projectKey,
                       c.serviceDesk->id));
    }
    std::vector<report::Named> types;
    for (const auto& type : c.serviceDesk->requestTypes) {
        types.push_back({type.id, type.name});
    }
    for (const auto& [label, id] : server.serviceDesk.requestTypes) {
        // By name the match is exact and case-sensitive; by id it goes through byId.
        const bool known =
            byName
                ? std::ranges::any_of(types, [&](const report::Named& t) { return t.name == id; })
                : byId(types, id) != nullptr;
        if (id != "_ignore_" && !known) {
            f.Fail(Sprintf("%s: request type %s is not a request type of service desk %s (it has: "
                           "%s)",
                           f.Path(key + ".requestTypes", label),
                           id,
                           c.serviceDesk->id,
                           listed(types)));
        }
    }
}

std::string
missingField(const std::string& path, const std::string& id, const report::SiteCatalogue& c) {
    return Sprintf("%s: there is no field %s on %s", path, id, c.site);
}

void checkSpecialFields(Findings& f, const config::Server& server, const report::SiteCatalogue& c) {
    // A catalogue with no fields gives no basis to judge, so no finding is made.
    if (c.fields.empty()) {
        return;
    }
    const std::pair<const char*, const std::string*> special[] = {
        {"epicName", &server.customFields.epicName},
        {"epicLink", &server.customFields.epicLink},
        {"epicStatus", &server.customFields.epicStatus},
        {"requestType", &server.customFields.requestType},
    };
    for (const auto& [name, id] : special) {
        // Unset (empty) ids are skipped; set ones must name a field of the site.
        if (id->empty() || c.Field(*id) != nullptr) {
            continue;
        }
        const std::string text = missingField(serverKey(c) + ".customFields." + name, *id, c);
        // A Cloud site links epics through the parent field: its epic fields are not read.
        if (c.cloud && std::string_view(name).starts_with("epic")) {
            f.Warn(text + " (a Cloud site does not use it)");
        } else {
            f.Fail(text);
        }
    }
}

void checkCustomFieldMapping(Findings& f,
                             const report::SiteCatalogue& from,
                             const report::SiteCatalogue& to) {
    // Both field lists are needed, since each entry is judged on both sites.
    if (from.fields.empty() || to.fields.empty()) {
        return;
    }
    const std::string parent = "serverFrom.customFieldMapping.mapping";
    // Read from the raw settings, not from the decoded configuration, so every key is seen as
    // written.
    const Json mapping = section(f.Settings(), parent);
    for (const auto& [sourceKey, value] : mapping.items()) {
        const std::string path = f.Path(parent, sourceKey);
        const std::string targetId = mappedText(value);
        // An entry without a usable target id is skipped entirely, the source key included.
        if (targetId.empty()) {
            continue;
        }
        const report::CatalogueField* target = to.Field(targetId);
        // A missing target fails but does not stop the source check below.
        if (target == nullptr) {
            f.Fail(missingField(path, targetId, to));
        }
        // Keys that CheckSupportedSystemFields accepts are not looked up among the source's
        // fields; only whether their value converts to the target's type is judged.
        if (fields::CheckSupportedSystemFields(sourceKey)) {
            if (target != nullptr && !fields::SystemFieldPairConverted(sourceKey, target->type)) {
                f.Warn(path + ": "
                       + fields::UnconvertedSystemFieldText(sourceKey, targetId, target->type));
            }
            continue;
        }
        const report::CatalogueField* source = from.Field(sourceKey);
        if (source == nullptr) {
            f.Fail(missingField(path, sourceKey, from));
        } else if (target != nullptr
                   && !fields::CustomFieldPairConverted(source->type, target->type)) {
            f.Warn(path + ": "
                   + fields::UnconvertedPairText(sourceKey, source->type, targetId, target->type));
        }
    }
    const std::string defaults = "serverFrom.customFieldMapping.mappingWithDefaultValue";
    const Json defaultValues = section(f.Settings(), defaults);
    // Only the target field's existence is checked here, not the default value itself.
    for (const auto& [targetId, value] : defaultValues.items()) {
        if (to.Field(targetId) == nullptr) {
            f.Fail(missingField(f.Path(defaults, targetId), targetId, to));
        }
    }
}

void checkPriorities(Findings& f,
                     const config::Server& server,
                     const report::SiteCatalogue& from,
                     const report::SiteCatalogue& to) {
    const std::string parent = "serverFrom.prioritiesFieldMapping.mapping";
    const Json mapping = section(f.Settings(), parent);
    // Target priorities are checked only when the mapping writes into the priority field.
    const bool toPriority = server.prioritiesFieldMapping.fieldTo == "priority";
    for (const auto& [sourceId, value] : mapping.items()) {
        const std::string path = f.Path(parent, sourceId);
        // When the source lists no priorities, source ids are not judged at all.
        if (!from.priorities.empty() && byId(from.priorities, sourceId) == nullptr) {
            f.Fail(Sprintf("%s: priority %s is not a priority of project %s (it has: %s)",
                           path,
                           sourceId,
                           from.projectKey,
                           listed(from.priorities)));
        }
        const std::string targetId = mappedText(value);
        // A value of another kind is named by the kind check.
        if (toPriority && !targetId.empty() && !to.priorities.empty()
            && byId(to.priorities, targetId) == nullptr) {
            f.Fail(Sprintf("%s: priority %s is not a priority of project %s (it has: %s)",
                           path,
                           targetId,
                           to.projectKey,
                           listed(to.priorities)));
        }
    }
    // Coverage of every source priority is required only when priorities are synced into a field.
    if (!server.syncPriorities || server.prioritiesFieldMapping.fieldTo.empty()) {
        return;
    }
    // An issue whose priority the mapping does not hold fails the run.
    for (const report::Named& priority : from.priorities) {
        // The priority id is lower-cased before the lookup.
        if (FindMember(mapping, ToLower(priority.id)) == nullptr) {
            f.Fail(Sprintf("%s: no entry for priority %s (%s) of project %s; an issue of that "
                           "priority fails the run",
                           parent,
                           priority.name,
                           priority.id,
                           from.projectKey));
        }
    }
}

void checkSecurityLevels(Findings& f,
                         const config::Server& server,
                         const report::SiteCatalogue& from,
                         const report::SiteCatalogue& to) {
    const std::string parent = "serverFrom.otherSystemFieldMapping.securityMapping";
    // Level names are compared ignoring case.
    const auto has = [](const report::SiteCatalogue& c, const std::string& name) {
        return std::ranges::any_of(c.securityLevels,
                                   [&](const report::Named& l) { return EqualFold(l.name, name); });
    };
    for (const auto& [source, target] : server.otherSystemFieldMapping.securityMapping) {
        const std::string path = f.Path(parent, source);
        // The source name is the key as the file writes it, the target the configured value; each
        // is looked up on its own site.
        for (const auto& [name, site] :
             {std::pair{f.Settings().WrittenKey(ToLower(parent) + "." + source), &from},
              std::pair{target, &to}}) {
            if (!has(*site, name)) {
                f.Fail(Sprintf("%s: %s is not a security level of project %s (it has: %s)",
                               path,
                               name,
                               site->projectKey,
                               listed(site->securityLevels)));
            }
        }
    }
}

// The transitions of the workflows that serve the named issue types on a site.
struct WorkflowView {
    // Ids of the site's issue types whose names matched, each workflow once, and whether any of
    // them was read from issues.
    std::vector<std::string> typeIds;
    std::vector<const report::CatalogueWorkflow*> workflows;
    bool readFromIssues = false;

    bool HasTransition(const std::string& id) const {
        for (const auto* workflow : workflows) {
            for (const auto& t : workflow->transitions) {
                // An initial transition does not count, so an id that only matches one is reported
                // as not found.
                if (t.id == id && !t.initial) {
                    return true;
                }
            }
        }
        return false;
    }
};

WorkflowView viewOf(const report::SiteCatalogue& c, const std::vector<std::string>& typeNames) {
    WorkflowView view;
    for (const auto& type : c.issueTypes) {
        // Type names match ignoring case. A type without a workflow still adds its id, so its
        // statuses are checked.
        if (std::ranges::none_of(typeNames,
                                 [&](const std::string& n) { return EqualFold(n, type.name); })) {
            continue;
        }
        view.typeIds.push_back(type.id);
        if (const auto* workflow = c.WorkflowOf(type.id)) {
            if (std::ranges::find(view.workflows, workflow) == view.workflows.end()) {
                view.workflows.push_back(workflow);
                view.readFromIssues = view.readFromIssues || workflow->fromIssues;
            }
        }
    }
    return view;
}

// The statuses of the given issue types (all the project's when none).
std::vector<report::Named> statusesOf(const report::SiteCatalogue& c,
                                      const std::vector<std::string>& typeIds) {
    // With no matching type, the statuses of the whole project are used instead of none.
    if (typeIds.empty()) {
        return c.AllStatuses();
    }
    std::vector<report::Named> out;
    for (const std::string& id : typeIds) {
        auto it = c.statuses.find(id);
        // A type missing from the status map adds nothing; a status shared by several types is
        // kept once.
        for (const auto& s : it != c.statuses.end() ? it->second : std::vector<report::Named>{}) {
            if (byId(out, s.id) == nullptr) {
                out.push_back(s);
            }
        }
    }
    return out;
}

void checkTransitionId(Findings& f,
                       const std::string& path,
                       const std::string& id,
                       const WorkflowView& view,
                       const report::SiteCatalogue& site) {
    // Nothing to report for an empty id, "_ignore_" or a transition found in the workflows.
    if (id.empty() || id == "_ignore_" || view.HasTransition(id)) {
        return;
    }
    // When the workflows are incomplete or unknown, a missing transition is only a warning.
    if (view.readFromIssues || view.workflows.empty()) {
        f.Warn(Sprintf("%s: transition %s could not be found: the transitions of project %s were "
                       "read from its issues, and no issue stands where it is offered",
                       path,
                       id,
                       site.projectKey));
        return;
    }
    f.Fail(Sprintf(
        "%s: transition %s is not a transition of the workflow on %s", path, id, site.site));
}

// One direction of a workflow mapping: keys are statuses of `own`, transitions those of
// `other`, and the inner keys statuses of `other`.
void checkDirection(Findings& f,
                    const std::string& path,
                    const std::map<std::string, config::Transition>& entries,
                    const std::vector<std::string>& typeNames,
                    const report::SiteCatalogue& own,
                    const report::SiteCatalogue& other,
                    bool everyStatusNeeded) {
    const WorkflowView ownView = viewOf(own, typeNames);
    const WorkflowView otherView = viewOf(other, typeNames);
    const auto ownStatuses = statusesOf(own, ownView.typeIds);
    const auto otherStatuses = statusesOf(other, otherView.typeIds);
    for (const auto& [status, transition] : entries) {
        const std::string entry = f.Path(path, status);
        // An unknown status fails, but its transitions are still checked.
        if (byId(ownStatuses, status) == nullptr) {
            f.Fail(Sprintf("%s: status %s is not a status of these issue types in project %s (they "
                           "have: %s)",
                           entry,
                           status,
                           own.projectKey,
                           listed(ownStatuses)));
        }
        // Transitions are looked up in the other side's workflows, since they are applied there.
        checkTransitionId(f, entry + ".default", transition.default_, otherView, other);
        for (const auto& [current, id] : transition.transitions) {
            const std::string inner = f.Path(entry + ".transitions", current);
            // The inner key "default" is not a status and is exempt from the status check.
            if (current != "default" && byId(otherStatuses, current) == nullptr) {
                f.Fail(Sprintf("%s: status %s is not a status of these issue types in project %s",
                               inner,
                               current,
                               other.projectKey));
            }
            checkTransitionId(f, inner, id, otherView, other);
        }
    }
    // sourceToTarget gets !ignoreUnmappedTransitions; targetToSource is always called with false.
    if (!everyStatusNeeded) {
        return;
    }
    for (const report::Named& status : ownStatuses) {
        // Entry keys are held lower-cased, so the status id is lower-cased to match.
        if (!entries.contains(ToLower(status.id))) {
            f.Fail(Sprintf("%s: no entry for status %s (%s); an issue in it stops the run (or set "
                           "ignoreUnmappedTransitions)",
                           path,
                           status.name,
                           status.id));
        }
    }
}

void checkWorkflows(Findings& f,
                    const config::Config& conf,
                    const report::SiteCatalogue& from,
                    const report::SiteCatalogue& to) {
    const config::WorkflowStatus& wf = conf.syncSettings.workflowStatus;
    if (wf.enabled) {
        // Only the exact text "two-way" enables the reverse direction.
        const bool twoWay = wf.direction == "two-way";
        const std::string parent = "syncSettings.workflowStatus.mappings.workflows";
        // Walked in file order, so findings follow the file.
        for (const auto& [name, workflow] : wf.mappings.InFileOrder()) {
            const std::string path = f.Path(parent, name);
            for (const std::string& type : workflow->issueTypes) {
                for (const report::SiteCatalogue* site : {&to, &from}) {
                    // Type names are always checked on the target, and on the source only in
                    // two-way mode.
                    if (site == &from && !twoWay) {
                        continue;
                    }
                    const bool known = std::ranges::any_of(
                        site->issueTypes, [&](const auto& t) { return EqualFold(t.name, type); });
                    if (!known) {
                        f.Fail(Sprintf("%s.issueTypes: %s is not an issue type of project %s",
                                       path,
                                       type,
                                       site->projectKey));
                    }
                }
            }
            checkDirection(f,
                           path + ".sourceToTarget",
                           workflow->sourceToTarget,
                           workflow->issueTypes,
                           from,
                           to,
                           !wf.ignoreUnmappedTransitions);
            if (twoWay) {
                checkDirection(f,
                               path + ".targetToSource",
                               workflow->targetToSource,
                               workflow->issueTypes,
                               to,
                               from,
                               false);
            }
        }
        // With the workflowStatus settings enabled, the serverFrom mapping below is not checked.
        return;
    }
    if (!conf.serverFrom.syncWorkflowStatus) {
        return;
    }
    const std::string parent = "serverFrom.workflowStatusFieldMapping.mapping";
    // A view over every issue type of the target, so transition ids may come from any of its
    // workflows.
    const WorkflowView all = viewOf(to, [&] {
        std::vector<std::string> names;
        for (const auto& type : to.issueTypes) {
            names.push_back(type.name);
        }
        return names;
    }());
    const auto sourceStatuses = from.AllStatuses();
    const Json mapping = section(f.Settings(), parent);
    for (const auto& [status, value] : mapping.items()) {
        const std::string path = f.Path(parent, status);
        if (byId(sourceStatuses, status) == nullptr) {
            f.Fail(Sprintf("%s: status %s is not a status of project %s (it has: %s)",
                           path,
                           status,
                           from.projectKey,
                           listed(sourceStatuses)));
        }
        // Non-text values give "" and are skipped by checkTransitionId.
        checkTransitionId(f, path, mappedText(value), all, to);
    }
}

void checkUsers(Findings& f,
                const config::Config& conf,
                const CheckedSite& from,
                const CheckedSite& to) {
    for (const CheckedSite* site : {&from, &to}) {
        const report::SiteCatalogue& c = site->catalogue;
        const config::Server& server = c.side == "FROM" ? conf.serverFrom : conf.serverTo;
        // Checked only on Cloud and only when both the configured and the site's account id are
        // set.
        if (c.cloud && !c.accountId.empty() && !server.auth.accountId.empty()
            && server.auth.accountId != c.accountId) {
            f.Fail(Sprintf("%s.auth.accountId: %s is not the account of auth.username (%s)",
                           serverKey(c),
                           server.auth.accountId,
                           c.accountId));
        }
    }
    const std::string parent = "serverTo.userFieldMapping";
    const Json mapping = section(f.Settings(), parent);
    for (const auto& [field, entry] : mapping.items()) {
        const std::string fieldPath = f.Path(parent, field);
        const Json* fieldTo = FindMember(entry, "fieldto");
        // fieldTo is checked only when it is text and the target lists fields.
        if (fieldTo != nullptr && fieldTo->is_string() && !to.catalogue.fields.empty()
            && to.catalogue.Field(fieldTo->get<std::string>()) == nullptr) {
            f.Fail(missingField(fieldPath + ".fieldTo", fieldTo->get<std::string>(), to.catalogue));
        }
        const Json* users = FindMember(entry, "usermapping");
        if (users == nullptr || !users->is_object()) {
            continue;
        }
        for (const auto& [source, target] : users->items()) {
            const std::string path = f.Path(fieldPath + ".userMapping", source);
            // The source user is the key as written in the file, the target the mapped value; an
            // empty name is skipped.
            const std::string written = f.Settings().WrittenKey(ToLower(path));
            for (const auto& [name, site] :
                 {std::pair{written, &from}, std::pair{mappedText(target), &to}}) {
                if (name.empty()) {
                    continue;
                }
                auto exists = site->users.Exists(name);
                // A failed lookup and an unknown user are both failures, but with different texts.
                if (!exists) {
                    f.Fail(Sprintf("%s: could not look up user %s on %s: %s",
                                   path,
                                   name,
                                   site->catalogue.site,
                                   exists.error().text()));
                } else if (!*exists) {
                    f.Fail(
                        Sprintf("%s: there is no user %s on %s", path, name, site->catalogue.site));
                }
            }
        }
    }
}

// Takes down every entry of the process logger instead of writing it anywhere.
class TakenEntries final : public log::Hook {
public:
    Status Fire(log::Entry& entry) override {
        // Records the level and message only; the empty status lets logging go on.
        entries.emplace_back(entry.level, entry.message);
        return {};
    }

    std::vector<std::pair<log::Level, std::string>> entries;
};

// What the start of a push logs at error and warning level, taken down instead of logged.
void validationFindings(Findings& f, const config::Config& conf, const config::Settings& settings) {
    // Outputs and hooks are saved, replaced by the recorder alone, and restored after validation,
    // so nothing is printed while the findings are gathered.
    log::Logger& logger = log::Default();
    const auto outputs = logger.Outputs();
    const auto hooks = logger.Hooks();
    auto taken = std::make_shared<TakenEntries>();
    logger.SetOutputs({});
    logger.SetHooks({taken});
    try {
        (void)config::ValidateConfig(conf, "quorvex", settings);
    } catch (const log::FatalExit&) {
        // The entry is taken; the check goes on.
    }
    logger.SetHooks(hooks);
    logger.SetOutputs(outputs);
    for (const auto& [level, msg] : taken->entries) {
        // Errors and fatals fail, warnings warn, and any other level is dropped.
        if (level == log::Level::Error || level == log::Level::Fatal) {
            f.Fail(msg);
        } else if (level == log::Level::Warning) {
            f.Warn(msg);
        }
    }
}

// Users of a site, looked up one by one through its base client.
class SiteUsers final : public UserLookup {
public:
    SiteUsers(const jira::BaseClient& client, bool cloud) : m_client(client), m_cloud(cloud) {}

    Result<bool> Exists(const std::string& name) const override {
        // Cloud sites are queried by accountId on API 3, others by username on API 2.
        http::QueryValues query = {{m_cloud ? "accountId" : "username", name}};
        auto user = m_client.Get<Json>(m_cloud ? "rest/api/3/user" : "rest/api/2/user", &query);
        if (user) {
            return true;
        }
        // Only a 404 means no such user; any other failure becomes a lookup error.
        if (user.resp && user.resp->StatusCode == 404) {
            return false;
        }
        return Fail(std::move(*user.err));
    }

private:
    const jira::BaseClient& m_client;
    bool m_cloud;
};

// The source site's answer to pushJQL: a query it refuses stops the run.
void checkPushJQL(Findings& f,
                  const config::Config& conf,
                  const jira::BaseClient& client,
                  bool cloud) {
    if (conf.pushJQL.empty()) {
        return;
    }
    // One result with only the key field keeps the answer small; whether the site accepts the
    // query is all that counts.
    http::QueryValues query = {{"jql", conf.pushJQL}, {"fields", "key"}, {"maxResults", "1"}};
    auto answer = client.Get<Json>(cloud ? "rest/api/3/search/jql" : "rest/api/2/search", &query);
    if (!answer) {
        f.Fail(Sprintf("pushJQL: the source site refuses the query: %s", answer.err->text()));
    }
}

} // namespace

std::vector<Finding> FileFindings(const config::Config& conf,
                                  const config::Settings& settings,
                                  const std::vector<std::string>& decodeErrors) {
    std::vector<Finding> out;
    Findings f(settings, out);
    // Findings keep this order: decode errors, unknown keys, wrong kinds, then the validation
    // entries.
    for (const std::string& error : decodeErrors) {
        f.Fail(error);
    }
    for (std::string& unknown : config::UnknownKeys(settings)) {
        f.Warn(std::move(unknown));
    }
    for (std::string& wrong : config::WrongKindsByPath(settings)) {
        f.Fail(std::move(wrong));
    }
    validationFindings(f, conf, settings);
    return out;
}

std::vector<Finding> SiteFindings(const config::Config& conf,
                                  const config::Settings& settings,
                                  const CheckedSite& from,
                                  const CheckedSite& to) {
    std::vector<Finding> out;
    Findings f(settings, out);
    for (const CheckedSite* site : {&from, &to}) {
        const config::Server& server =
            site->catalogue.side == "FROM" ? conf.serverFrom : conf.serverTo;
        checkIssueTypes(f, server, site->catalogue);
        // byName depends on serverTo alone and is applied to the service desks of both sites.
        checkServiceDesk(f, server, site->catalogue, !conf.serverTo.isJiraServiceDesk);
        checkSpecialFields(f, server, site->catalogue);
    }
    checkCustomFieldMapping(f, from.catalogue, to.catalogue);
    checkPriorities(f, conf.serverFrom, from.catalogue, to.catalogue);
    checkSecurityLevels(f, conf.serverFrom, from.catalogue, to.catalogue);
    checkWorkflows(f, conf, from.catalogue, to.catalogue);
    checkUsers(f, conf, from, to);
    return out;
}

int RunConfigCheck(const config::Config& conf,
                   const config::Settings& settings,
                   const std::vector<std::string>& decodeErrors,
                   const jira::Mirrant& mirrant) {
    log::Info("Running config check");
    std::vector<Finding> findings = FileFindings(conf, settings, decodeErrors);
    // Both catalogues are read before either is tested. If either fails, only one finding is
    // added, naming the source's error first, and no site check or query trial runs.
    auto from = report::ReadSiteCatalogue(mirrant, "FROM");
    auto to = report::ReadSiteCatalogue(mirrant, "TO");
    if (!from || !to) {
        const Error& error = !from ? from.error() : to.error();
        findings.push_back({true, Sprintf("the sites could not be read: %s", error.text())});
    } else {
        for (const report::SiteCatalogue* c : {&*from, &*to}) {
            // Catalogue notes become warnings prefixed with the side's server key.
            for (const std::string& note : c->notes) {
                findings.push_back({false, Sprintf("%s: %s", serverKey(*c), note)});
            }
        }
        // A second Findings on the same vector appends the query trial after the notes.
        Findings f(settings, findings);
        checkPushJQL(f, conf, *mirrant.FromClient, from->cloud);
        SiteUsers fromUsers(*mirrant.FromClient, from->cloud);
        SiteUsers toUsers(*mirrant.ToClient, to->cloud);
        auto more = SiteFindings(conf, settings, {*from, fromUsers}, {*to, toUsers});
        findings.insert(findings.end(), more.begin(), more.end());
    }
    size_t failing = 0;
    for (const Finding& finding : findings) {
        if (finding.fails) {
            ++failing;
            log::Error(finding.text);
        } else {
            log::Warning(finding.text);
        }
    }
    if (findings.empty()) {
        log::Info("config check: the configuration fits both sites");
    } else {
        // e.g. two failing findings and three warnings log "2 finding(s) would fail a run, 3
        // warning(s)".
        log::Info(Sprintf("config check: %d finding(s) would fail a run, %d warning(s)",
                          failing,
                          findings.size() - failing));
    }
    // Warnings alone still give 0.
    return failing > 0 ? 1 : 0;
}

} // namespace quorvex::check
