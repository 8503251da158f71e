/*
 * Runs the start-up checks of the configuration for one mode and logs each finding as its own
 * line. The validate helpers return false after an error entry, and callers join them with &=, so
 * every check in a group runs and reports. The report helpers only log which sync options are in
 * force, ending in a fatal entry where options contradict each other or hold an unknown value.
 * HostProblem is public and builds, for validateHost, the message that names where each misplaced
 * part of a host belongs.
 */
#include "config/validate.hpp"

#include "core/text.hpp"
#include "log/logger.hpp"

#include <map>
#include <optional>
#include <vector>

namespace quorvex::config {
namespace {

// Logs message (with label for its %s) at error level when failed; answers !failed.
bool check(bool failed, std::string_view label, std::string_view message) {
    // message is formatted with label as its only argument, so each message passed here holds
    // exactly one %s.
    if (failed) {
        log::Error(Sprintf(message, label));
    }
    return !failed;
}

// The configuration key of a site's label.
std::string_view serverKey(std::string_view label) {
    // Any label other than FROM and TO, such as "MigrateAM", maps to migrateAMServer.
    if (label == "FROM") {
        return "serverFrom";
    }
    if (label == "TO") {
        return "serverTo";
    }
    return "migrateAMServer";
}

bool validateHost(const Server& s, std::string_view label) {
    // An empty host is reported here, so HostProblem only ever sees non-empty text.
    if (s.host.empty()) {
        return check(true, label, "%s Server: Invalid Host, check configuration");
    }
    if (auto problem = HostProblem(s.host, serverKey(label))) {
        log::Error(*problem);
        return false;
    }
    return true;
}

// accountId is left to the caller: the report finds the account ids it names.
bool validateCredentials(const Server& s, std::string_view label) {
    bool ok = true;
    // A personal access token makes username and password optional; each check fails only when its
    // field and the token are both empty.
    bool noToken = s.auth.personalAccessToken.empty();
    // &= instead of && keeps the later checks running and logging after the first failure.
    ok &= validateHost(s, label);
    ok &= check(s.projectkey.empty(), label, "%s Server: Invalid Project, check configuration");
    ok &= check(s.auth.username.empty() && noToken,
                label,
                "%s Auth: Invalid username. You need a username unless you will use Personal "
                "access token, check configuration");
    ok &= check(s.auth.password.empty() && noToken,
                label,
                "%s Auth: Invalid password. You need a password unless you will use Personal "
                "access token, check configuration");
    return ok;
}

bool validateAccountId(const Server& s, std::string_view label) {
    // Only a Cloud site needs accountId; a server site passes with it empty.
    return check(s.isCloud && s.auth.accountId.empty(),
                 label,
                 "%s Auth: Cloud Servers need the accountid field, check configuration");
}

bool validateMigrateAM(const Server& s, std::string_view label) {
    bool ok = true;
    ok &= check(s.linkTypes.employee.empty(),
                label,
                "%s Auth: Invalid Employee Link Type, check configuration");
    ok &= check(s.errorProjectKey.empty(),
                label,
                "%s Auth: Invalid Error Project Key, check configuration");
    ok &= check(s.dummyUsername.empty(),
                label,
                "%s Dummyusername: invalid dummy user name, check configuration");
    ok &= check(s.activeTransitionID.empty(),
                label,
                "%s ActiveTransitionID: invalid active transition id to be used to update status, "
                "check configuration");
    ok &= check(s.activeStatusID.empty(),
                label,
                "%s ActiveStatusID: invalid active status id to be used to check status, check "
                "configuration");
    return ok;
}

bool validateSite(const Server& s, std::string_view label) {
    bool ok = true;
    // A service desk site is checked only for its id and request types, and returns before the
    // epic and issue type checks.
    if (s.isJiraServiceDesk) {
        ok &= check(s.serviceDesk.id.empty(),
                    label,
                    "%s Service Desk Id: Invalid ServiceDesk ID, check configuration");
        ok &= check(s.serviceDesk.requestTypes.empty(),
                    label,
                    "%s Service Desk Request Types is empty. Check configuration.");
        return ok;
    }
    // A Cloud site links epics through the parent field and has no epic name to copy; a
    // team-managed project has neither field at all.
    ok &= check(!s.isCloud && s.customFields.epicName.empty(),
                label,
                "%s EpicName: Invalid EpicName Custom Field, check configuration");
    ok &= check(!s.isCloud && s.customFields.epicLink.empty(),
                label,
                "%s EpicLink: Invalid EpicLink Custom Field, check configuration");
    // Issue types are needed on Cloud and server sites alike.
    ok &= check(s.issueTypes.empty(), label, "%s Issuetypes - no issuetypes configured");
    return ok;
}

// How comments or attachments travel; an unknown text is fatal for comments and only a
// warning for attachments (they then go one way).
void reportSyncDirection(const Json& value, std::string_view key, bool unknownIsFatal) {
    // A boolean false passes silently; only true is logged.
    if (value.is_boolean()) {
        if (value.get<bool>()) {
            log::Info(Sprintf("%s is set to true", key));
        }
        return;
    }
    // An absent, null or numeric value is not an error: it is logged as the one-way default.
    if (!value.is_string()) {
        log::Info(Sprintf("%s is not defined. this will default to one-way sync.", key));
        return;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (text == "two-way" || text == "one-way" || text == "disabled") {
        log::Info(Sprintf("%s is set to '%s'", key, text));
        return;
    }
    std::string message = Sprintf("Unknown string value for %s: %s", key, text);
    // Comments stop start-up on an unknown text; attachments get a warning and start-up goes on.
    if (unknownIsFatal) {
        log::Fatal(message);
    }
    log::Warning(message);
}

void reportPriorities(const Server& from) {
    if (!from.syncPriorities) {
        return;
    }
    log::Info("syncPriorities is true");
    log::Info("syncPriorities: will add change priority comments.");
    // With fieldTo empty, priority change comments are still added; only the field itself is not
    // synced.
    if (from.prioritiesFieldMapping.fieldTo.empty()) {
        log::Info(
            "syncPriorities: prioritiesFieldMapping is empty. priority field will not be synced");
    }
}

void reportConflictResolution(const ConflictResolution& rules) {
    const auto& server = rules.serverPriority;
    // Exactly one of the two rules must be on: both on or both off is fatal.
    if (server.enabled == rules.latestStatusChangePriority.enabled) {
        log::Fatal(
            "conflict resolution configuration error: ServerPriority and "
            "LatestStatusChangePriority are both enabled/disabled. Please only enable/disable one "
            "conflict resolution.");
    }
    // The latest-status-change rule needs no further setting, so only the server-priority rule is
    // checked below.
    if (!server.enabled) {
        return;
    }
    log::Info("syncWorkflowStatus conflict resolution is set to server priority");
    if (server.server.empty()) {
        log::Fatal("server for conflict resolution is not set. (source or target)");
    }
    // Only "source" or "target" is accepted, compared as written, so "Source" is fatal.
    if (server.server != "source" && server.server != "target") {
        log::Fatal(
            Sprintf("selected server priority is not valid. (%s). Please select from (%s, %s)",
                    server.server,
                    "source",
                    "target"));
    }
    log::Info(Sprintf("selected server priority is %s", server.server));
}

// An issue type under two workflows is served by the first in the file; saying so once
// at start-up beats leaving the user to guess which mapping moved an issue.
void reportSharedIssueTypes(const WorkflowStatusMapping& mappings) {
    // Keyed by lower-cased type, so "Bug" and "bug" collide. emplace never overwrites, so the
    // first workflow stays: A{Bug} then B{bug} warns that A is used.
    std::map<std::string, std::string> servedBy;
    for (const auto& [name, workflow] : mappings.InFileOrder()) {
        for (const std::string& type : workflow->issueTypes) {
            auto [first, added] = servedBy.emplace(ToLower(type), name);
            // One workflow that lists a type twice is not warned about.
            if (!added && first->second != name) {
                log::Warning(Sprintf("issue type '%s' is listed under workflows '%s' and '%s'. "
                                     "Workflow '%s' is used, as it comes first in the file",
                                     type,
                                     first->second,
                                     name,
                                     first->second));
            }
        }
    }
}

void reportWorkflowStatus(const Config& conf) {
    // The deprecated flag is only reported; the checks below read syncSettings.workflowStatus
    // alone.
    if (conf.serverFrom.syncWorkflowStatus) {
        log::Info("syncWorkflowStatus (deprecated) is true");
    }
    const auto& wf = conf.syncSettings.workflowStatus;
    if (!wf.enabled) {
        return;
    }
    log::Info("syncWorkflowStatus is true");
    reportSharedIssueTypes(wf.mappings);
    // The direction is matched as written; conflict resolution is checked only for two-way.
    if (wf.direction == "one-way") {
        log::Info("syncWorkflowStatus is set to 'one-way'");
    } else if (wf.direction == "two-way") {
        log::Info("syncWorkflowStatus is set to 'two-way'");
        reportConflictResolution(wf.conflictResolution);
    } else {
        log::Fatal("unknown workflow sync direction");
    }
}

void reportPeopleAndSystemFields(const Server& from) {
    if (from.syncPeopleFields.assignee) {
        log::Info("syncPeopleFields - Assignee is true. Assignee user will be synced");
    }
    if (from.syncPeopleFields.reporter) {
        log::Info("syncPeopleFields - Reporter is true. Reporter user will be synced");
    }
    if (!from.syncOtherSystemFields) {
        return;
    }
    log::Info("syncOtherSystemFields is true. Other system fields will be synced");
    const auto& list = from.syncOtherSystemFieldsList;
    // Each flag sits next to its message, so the lines come out in this order.
    const std::pair<bool, const char*> flags[] = {
        {list.fixVersion,
         "syncOtherSystemFields - FixVersions is true. Fix version will be synced"},
        {list.affectsVersion,
         "syncOtherSystemFields - Affects Version is true. Affects Version will be synced"},
        {list.security, "syncOtherSystemFields - Security is true. Security field will be synced"},
        {list.component,
         "syncOtherSystemFields - Component is true. Component field will be synced"},
        {list.labels, "syncOtherSystemFields - Labels is true. Labels field will be synced"},
    };
    for (const auto& [on, message] : flags) {
        if (on) {
            log::Info(message);
        }
    }
}

bool validateIssuekeyCustomfield(const Config& conf, const Settings& settings) {
    // With the option off, nothing here is checked and the result is true.
    if (!conf.serverTo.getIssueByIssuekeyCustomfield) {
        return true;
    }
    log::Info("getIssueByIssuekeyCustomfield is true");
    if (conf.serverTo.removeIssueKeyFromSummary) {
        log::Info("getIssueByIssuekeyCustomfield - Issuekey will not be in issue summary");
    }
    bool ok = true;
    // The mapping entry is read by key path under the lower-case key "issuekey"; empty text counts
    // as missing.
    if (settings.GetString("serverFrom.customFieldMapping.mapping.issuekey").empty()) {
        log::Error("getIssueByIssuekeyCustomfield - Issuekey Customfield is not specified in "
                   "serverFrom.customFieldMapping.mapping");
        ok = false;
    }
    // Both errors can be reported in one run, since neither returns early.
    if (!conf.serverFrom.syncCustomFields) {
        log::Error("getIssueByIssuekeyCustomfield - syncCustomFields is false, issueKey can not be "
                   "synced to target");
        ok = false;
    }
    return ok;
}

// How many pairs run at once and how fast the sites are asked: out of range is a start-up
// error, not a guess.
bool validateConcurrency(const Config& conf) {
    bool ok = true;
    // jobs 0 or anything above kMaxJobs fails, and the message shows the allowed range and the
    // value given.
    if (conf.syncSettings.jobs < 1 || conf.syncSettings.jobs > kMaxJobs) {
        log::Error(Sprintf("syncSettings.jobs must be a whole number from 1 to %d, not %d",
                           kMaxJobs,
                           conf.syncSettings.jobs));
        ok = false;
    }
    // Both sites are checked under their key names; 0 is allowed (no budget), and any negative
    // value or value above kMaxRequestsPerSecond fails.
    for (const auto& [key, server] :
         {std::pair{"serverFrom", &conf.serverFrom}, std::pair{"serverTo", &conf.serverTo}}) {
        if (server->maxRequestsPerSecond < 0
            || server->maxRequestsPerSecond > kMaxRequestsPerSecond) {
            log::Error(Sprintf("%s.maxRequestsPerSecond must be 0 (no budget) or a whole number up "
                               "to %d, not %d",
                               key,
                               kMaxRequestsPerSecond,
                               server->maxRequestsPerSecond));
            ok = false;
        }
    }
    return ok;
}

} // namespace

std::optional<std::string> HostProblem(std::string_view host, std::string_view serverKey) {
    std::string_view rest = host;
    std::vector<std::string> holds;
    std::string scheme;
    // The scheme is cut first, so its "//" is not taken as the start of a path.
    if (const size_t sep = rest.find("://"); sep != std::string_view::npos) {
        scheme = std::string(rest.substr(0, sep));
        rest.remove_prefix(sep + 3);
        holds.push_back(Sprintf("a scheme (write %s under %s.scheme)", scheme, serverKey));
    }
    std::string path;
    if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
        path = std::string(rest.substr(slash));
        rest = rest.substr(0, slash);
        // Trailing slashes are dropped but a lone "/" stays, and it gets its own shorter message.
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        holds.push_back(path == "/" ? std::string("a path (a host name ends without /)")
                                    : Sprintf("a path (write %s under %s.path)", path, serverKey));
    }
    bool credentials = false;
    // rfind drops everything up to the last '@', so a password holding '@' does not leak into the
    // host shown.
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
        credentials = true;
        holds.push_back(Sprintf("credentials (they belong under %s.auth)", serverKey));
    }
    // A ':' is never looked at, so "jira.x:8443" counts as a plain host and gets nullopt.
    if (holds.empty()) {
        return std::nullopt;
    }
    std::string what = holds.front();
    // Joins the parts with ", " and puts " and " before the last one: three parts give "a, b and
    // c".
    for (size_t i = 1; i < holds.size(); ++i) {
        what += (i + 1 == holds.size() ? " and " : ", ") + holds[i];
    }
    // The credentials of a host written as a URL are never repeated.
    const std::string shown =
        credentials
            ? Sprintf("%s%s[redacted]@%s%s", scheme, scheme.empty() ? "" : "://", rest, path)
            : std::string(host);
    return Sprintf("%s.host %q holds %s: write the host name alone there (host: %s)",
                   serverKey,
                   shown,
                   what,
                   rest);
}

bool validateServer(Server server, std::string_view label) {
    bool ok = validateCredentials(server, label);
    ok &= validateAccountId(server, label);
    // MigrateAM gets its own field checks and FROM and TO get the site checks; any other label
    // gets only credentials and account id.
    if (label == "MigrateAM") {
        ok &= validateMigrateAM(server, label);
    } else if (label == "FROM" || label == "TO") {
        ok &= validateSite(server, label);
    }
    return ok;
}

bool validateSyncOptions(const Config& conf, const Settings& settings) {
    const Server& from = conf.serverFrom;
    log::Info("Validating sync options..");
    // An unknown comments text is fatal; an unknown attachments text is only a warning.
    reportSyncDirection(from.syncComments, "syncComments", true);
    reportSyncDirection(from.syncAttachments, "syncAttachments", false);
    reportPriorities(from);
    reportWorkflowStatus(conf);
    reportPeopleAndSystemFields(from);
    if (from.syncCustomFields) {
        log::Info("syncCustomFields is true");
    }
    // Only these two checks decide the result; the reports above either log or end the process.
    bool ok = validateIssuekeyCustomfield(conf, settings);
    ok &= validateConcurrency(conf);
    return ok;
}

bool ValidateConfig(const Config& conf, std::string_view mode, const Settings& settings) {
    if (mode == "quorvex") {
        // && stops early, so TO is not checked when FROM fails; the sync options are still checked
        // either way.
        bool servers =
            validateServer(conf.serverFrom, "FROM") && validateServer(conf.serverTo, "TO");
        bool options = validateSyncOptions(conf, settings);
        return servers && options;
    }
    if (mode == "migrateAM") {
        return validateServer(conf.migrateAMServer, "MigrateAM");
    }
    // Credentials only: no account id or site fields are checked, and TO is skipped when FROM
    // fails.
    if (mode == "sites") {
        return validateCredentials(conf.serverFrom, "FROM")
               && validateCredentials(conf.serverTo, "TO");
    }
    // An unknown mode passes without any check.
    return true;
}

} // namespace quorvex::config
