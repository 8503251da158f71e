/*
 * Moves a target issue so its status follows its source issue's status. SyncWorkflowStatus turns
 * the source status into a transition ID, through the plain "status" value mapping or, with
 * workflow settings enabled, through per-issue-type workflow mappings. It then picks a path by the
 * target's form: a new or one-way existing issue goes through handleOneWayIssueTransition, a
 * two-way existing issue goes to TwoWaySync, and a service desk request goes through
 * transitionRequest. TransitionMove holds the read, check and move sequence both directions share,
 * while its OneWay and TwoWay subclasses decide how each outcome is reported.
 */
#include "workflow/workflow_helper_service.hpp"

#include "config/config.hpp"
#include "config/value_mapping.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"
#include "workflow/workflow_property.hpp"

#include <algorithm>

namespace quorvex::workflow {

namespace {

// Prefix for every failure to turn a status into a transition ID.
constexpr std::string_view kMappedValueError =
    "getting workflow status - transition mapped value error";
// Shared by issue and request transitions; %v receives the client's error.
constexpr std::string_view kCannotDoTransition =
    "error workflowStatusSync - cannot do transition. Error: %v";

const config::WorkflowStatus& workflowSettings(const run::SyncMeta& meta) {
    return meta.SyncConfig.syncSettings.workflowStatus;
}

// Both helpers return an empty string when the issue carries no status, so comparisons against it
// simply fail to match.
std::string statusID(const jira::Issue& issue) {
    const auto& status = jira::IssueFieldsOf(issue).Status;
    return status ? status->ID : std::string();
}

std::string statusName(const jira::Issue& issue) {
    const auto& status = jira::IssueFieldsOf(issue).Status;
    return status ? status->Name : std::string();
}

// What moving the target one way ran into is the issue's own trouble: logged at the level
// the error asks for, and the run goes on.
void logOneWayFailure(const quorvex::Error& err) {
    // Only errors carrying a WorkflowError payload, such as those from NewWorkflowError, have a
    // severity; any other error is logged as an error.
    const WorkflowError* workflowError = err.Find<WorkflowError>();
    if (workflowError == nullptr) {
        log::Error(err.text());
        return;
    }
    switch (workflowError->Severity) {
    case kSeverityWarning:
        log::Warning(err.text());
        break;
    case kSeverityInfo:
        log::Info(err.text());
        break;
    // Any severity other than warning or info, including error, is logged at error level.
    default:
        log::Error(err.text());
        break;
    }
}

// Whether the first transition offered leads to where the issue already stands.
bool leadsToCurrentStatus(const jira::TransitionResponse& available,
                          const std::string& currentStatusID) {
    // Precondition: Transitions is non-empty. Run checks this before any hook that calls these two
    // helpers.
    const auto& status = available.Transitions.front().Status;
    return status && status->ID == currentStatusID;
}

std::string leadsToName(const jira::TransitionResponse& available) {
    const auto& status = available.Transitions.front().Status;
    return status ? status->Name : std::string();
}

// Moving one issue through one transition, the steps both directions share: the transition is
// read where the issue stands, an issue that already stands where it leads is left alone,
// otherwise the transition is made. How each turn is reported, and what else happens on the
// way, differs between one way and two way: the hooks.
class TransitionMove {
public:
    virtual ~TransitionMove() = default;

    // The fixed order is: read the transition, run afterRead, report an empty offer, let
    // beforeMove stop the run, do the transition, then run moved. afterRead runs before the empty
    // check, so its work happens even when the transition turns out not to be offered.
    quorvex::Status Run(jira::Client& client, std::string_view key, std::string_view transitionID) {
        auto available = client.IssueService.GetTransition(key, transitionID);
        if (!available) {
            return readFailed(*available.err);
        }
        // A failing afterRead ends the run before the transition is attempted.
        if (auto read = afterRead(); !read) {
            return read;
        }
        if (available.value.Transitions.empty()) {
            return notOffered();
        }
        // Any returned Status ends the run without moving, even a success. TwoWay uses a success
        // to skip an issue that is already in place.
        if (auto stop = beforeMove(available.value)) {
            return *stop;
        }
        // A failed move bypasses the hooks and gets the same message in both directions.
        if (auto done = client.IssueService.DoTransition(key, transitionID); !done) {
            return Fail(Sprintf(kCannotDoTransition, *done.err));
        }
        log::Info(Sprintf("%s has successfully been transitioned to (%s)", key, transitionID));
        return moved();
    }

protected:
    virtual quorvex::Status readFailed(const quorvex::Error& err) = 0;

    virtual quorvex::Status afterRead() { return {}; }

    virtual quorvex::Status notOffered() = 0;
    // What stops the move once the offered transition is known; nullopt goes on.
    virtual std::optional<quorvex::Status>
    beforeMove(const jira::TransitionResponse& available) = 0;

    virtual quorvex::Status moved() { return {}; }
};

} // namespace

// The message is copied before being moved, so it serves both as the error text and inside the
// WorkflowError payload that logOneWayFailure reads the severity from.
quorvex::Error NewWorkflowError(std::string msg, jira::Severity severity) {
    std::string text = msg;
    return quorvex::Error(std::move(text), WorkflowError{std::move(msg), severity});
}

quorvex::Status WorkflowHelperService::SyncWorkflowStatus() {
    const config::WorkflowStatus& settings = workflowSettings(SyncMeta);
    // Nothing happens unless either the workflow settings or the source server's
    // syncWorkflowStatus flag is enabled.
    if (!settings.enabled && !SyncMeta.SyncConfig.serverFrom.syncWorkflowStatus) {
        return {};
    }
    const auto& sourceStatus = jira::IssueFieldsOf(FromIssue).Status;
    // A source without a status has nothing to follow, which counts as success.
    if (!sourceStatus) {
        return {};
    }
    const std::string transitionID = QUORVEX_TRY(determineTransitionID(sourceStatus->ID));
    // kIgnoreTransition is the result of an unmapped status when ignoreUnmappedTransitions is set;
    // it ends the step successfully.
    if (transitionID == kIgnoreTransition) {
        log::Info(Sprintf("Ignoring sync transition for %s", FromIssue.Key));
        return {};
    }
    jira::Client& targetClient = *SyncMeta.ToJiraClient;
    quorvex::Status oneWay;
    if (const auto* created = std::get_if<const jira::CreateIssueResponse*>(&CurrentIssue);
        created != nullptr && *created != nullptr) {
        // The create answer has no status, so the status ID and name stay empty. newIssue is true,
        // so the already-in-place check is skipped.
        oneWay = handleOneWayIssueTransition(
            {(*created)->ID, (*created)->Key, {}, {}}, transitionID, targetClient, true);
    } else if (const auto* existing = std::get_if<const jira::Issue*>(&CurrentIssue);
               existing != nullptr && *existing != nullptr) {
        // Two-way is taken only for an existing issue. A just-created target always goes one-way,
        // and its afterRead writes the first properties.
        if (settings.direction == "two-way") {
            return TwoWaySync();
        }
        const jira::Issue& target = **existing;
        oneWay = handleOneWayIssueTransition(
            {target.ID, target.Key, statusID(target), statusName(target)},
            transitionID,
            targetClient,
            false);
    } else if (const auto* request = std::get_if<const jira::SDRequest*>(&CurrentIssue);
               request != nullptr && *request != nullptr) {
        return transitionRequest(**request, transitionID);
    } else {
        // Also reached when the variant holds a null pointer.
        return Fail("issue type unknown. Skipping workflowStatusSync");
    }
    // One-way trouble is logged at its own severity and the step still reports success. Request
    // and two-way errors, by contrast, are returned.
    if (!oneWay) {
        logOneWayFailure(oneWay.error());
    }
    return {};
}

// A customer request moves through the service desk's own transition resource.
quorvex::Status WorkflowHelperService::transitionRequest(const jira::SDRequest& request,
                                                         std::string_view transitionID) {
    // The current status is only logged, so an absent one prints as empty.
    const std::string current = request.CurrentStatus ? request.CurrentStatus->Status : "";
    log::Info(Sprintf("Current status: %s, Target Transition ID: %s", current, transitionID));
    auto done = SyncMeta.ToJiraClient->ServiceDesk.DoTransition(request.Key, transitionID);
    if (!done) {
        return Fail(Sprintf(kCannotDoTransition, *done.err));
    }
    log::Info(Sprintf("%s has successfully been transitioned to (%s)", request.Key, transitionID));
    return {};
}

// Without workflow settings, the source status is mapped through the "status" value mapping, and
// the mapped value itself is used as the transition ID.
Result<std::string> WorkflowHelperService::determineTransitionID(std::string_view sourceStatus) {
    if (!workflowSettings(SyncMeta).enabled) {
        auto mapped = config::GetFieldMappedValue(sourceStatus, "status", SyncMeta.ConfigSettings);
        if (!mapped) {
            return Wrap(kMappedValueError, mapped.error());
        }
        return mapped;
    }
    // This starts as the source-to-target direction. The issue type and the target's current
    // status are filled in from the target below.
    TransitionIssueDetails details{{}, std::string(sourceStatus), {}};
    if (const auto* created = std::get_if<const jira::CreateIssueResponse*>(&CurrentIssue);
        created != nullptr && *created != nullptr) {
        // The create answer tells neither the type nor the status the new issue starts in.
        auto issue = SyncMeta.ToJiraClient->IssueService.GetIssue((*created)->ID);
        if (!issue) {
            return Fail(Sprintf("problem syncing workflow. could not get issue data for (%s) %v",
                                (*created)->ID,
                                *issue.err));
        }
        details.IssueType = jira::IssueFieldsOf(issue.value).Type.Name;
        details.CurrentStatus = statusID(issue.value);
    } else if (const auto* existing = std::get_if<const jira::Issue*>(&CurrentIssue);
               existing != nullptr && *existing != nullptr) {
        details.IssueType = jira::IssueFieldsOf(**existing).Type.Name;
        details.CurrentStatus = statusID(**existing);
    } else if (std::holds_alternative<const jira::SDRequest*>(CurrentIssue)) {
        // Workflow mappings need a core issue type and status, which a service desk request is not
        // given here.
        return Fail("New workflow config is only available for core to core config");
    } else {
        return Fail("unknown issue type");
    }
    // false picks the sourceToTarget mapping.
    auto id = GetTransitionID(details, false);
    if (!id) {
        return Wrap(kMappedValueError, id.error());
    }
    return id;
}

// Matching ignores case, so "Bug" matches a configured "bug". The first workflow in file order
// listing the type wins, and a type missing from every workflow is an error.
Result<const config::Workflow*>
WorkflowHelperService::GetWorkflowForIssueType(std::string_view issueType) const {
    const std::string wanted = ToLower(issueType);
    for (const auto& [name, workflow] : workflowSettings(SyncMeta).mappings.InFileOrder()) {
        if (std::ranges::any_of(workflow->issueTypes,
                                [&](const std::string& type) { return ToLower(type) == wanted; })) {
            return workflow;
        }
    }
    return Fail(Sprintf("no workflow found for issue type '%s'", issueType));
}

Result<std::string> WorkflowHelperService::GetTransitionID(const TransitionIssueDetails& details,
                                                           bool targetToSource) const {
    const config::Workflow* workflow = QUORVEX_TRY(GetWorkflowForIssueType(details.IssueType));
    const auto& mapping = targetToSource ? workflow->targetToSource : workflow->sourceToTarget;
    // The mapping is keyed by the status of the side being followed. With
    // ignoreUnmappedTransitions set, an unmapped status yields kIgnoreTransition instead of an
    // error.
    const auto entry = mapping.find(details.SourceStatus);
    if (entry == mapping.end()) {
        if (workflowSettings(SyncMeta).ignoreUnmappedTransitions) {
            log::Warning(Sprintf("Ignore transition status is enabled. Skipping the transition for "
                                 "the source status '%s'",
                                 details.SourceStatus));
            return std::string(kIgnoreTransition);
        }
        return Fail(Sprintf("no mapping found for source status '%s'", details.SourceStatus));
    }
    const config::Transition& transition = entry->second;
    // The lookup order is the moving issue's current status, then a "default" key, then the
    // transition's default_ field. Example: with transitions {"3":"31","default":"11"}, an issue
    // in status "3" gets "31" and one in "5" gets "11".
    for (const std::string& from : {details.CurrentStatus, std::string("default")}) {
        if (auto it = transition.transitions.find(from); it != transition.transitions.end()) {
            return it->second;
        }
    }
    if (!transition.default_.empty()) {
        return transition.default_;
    }
    return Fail(Sprintf("no transition ID found for source status '%s' and target status '%s'",
                        details.SourceStatus,
                        details.CurrentStatus));
}

quorvex::Status WorkflowHelperService::handleOneWayIssueTransition(const OneWayTarget& target,
                                                                   std::string_view transitionID,
                                                                   jira::Client& targetClient,
                                                                   bool newIssue) {
    // The target follows its source: the run goes on whatever it meets, each trouble is
    // reported at its own level, and a moved (or new) target's properties are written.
    class OneWay final : public TransitionMove {
    public:
        OneWay(WorkflowHelperService& service,
               const OneWayTarget& target,
               std::string_view transitionID,
               jira::Client& client,
               bool newIssue)
            : m_service(service), m_target(target), m_transitionID(transitionID), m_client(client),
              m_newIssue(newIssue) {}

    private:
        // This plain error carries no WorkflowError, so logOneWayFailure logs it as an error.
        quorvex::Status readFailed(const quorvex::Error& err) override {
            return Fail(
                Sprintf("problem getting issue transitions for (%s) %v", m_target.Key, err));
        }

        // Only a new issue seeds its properties here, before it is known whether the transition is
        // offered. A failed write stops the move.
        quorvex::Status afterRead() override {
            if (!m_newIssue) {
                return {};
            }
            log::Info("setting seed value for workflow issue property");
            return writeProperties();
        }

        // Both forms carry warning severity, so logOneWayFailure logs a missing transition as a
        // warning and the run goes on.
        quorvex::Status notOffered() override {
            const std::string cannotGet =
                Sprintf("cannot get Jira Transition with Transition ID: %s", m_transitionID);
            if (m_newIssue) {
                return NewWorkflowError(
                    Sprintf("warning in workflowStatusSync: %v",
                            cannotGet
                                + "Check the workflow transitions - the transition might not be "
                                  "available for this new issue"),
                    kSeverityWarning);
            }
            return NewWorkflowError(
                Sprintf("error in workflowStatusSync: %v",
                        cannotGet
                            + Sprintf(". Check the workflow transitions - the transition might "
                                      "not be available for this issue with status: %s",
                                      m_target.StatusName)),
                kSeverityWarning);
        }

        std::optional<quorvex::Status>
        beforeMove(const jira::TransitionResponse& available) override {
            // A new issue has no known status, so the already-in-place check is skipped.
            if (m_newIssue) {
                log::Info(Sprintf("Transitioning new issue %s with Transition ID: %s",
                                  m_target.Key,
                                  m_transitionID));
                return std::nullopt;
            }
            // An issue already in the transition's status gets an info-severity error. It is
            // logged at info, nothing is moved, and no properties are written.
            if (leadsToCurrentStatus(available, m_target.StatusID)) {
                return NewWorkflowError(Sprintf("skipping transition. Target transition (%s) "
                                                "with target status (%s). %s is already in "
                                                "status (%s)",
                                                m_transitionID,
                                                leadsToName(available),
                                                m_target.Key,
                                                m_target.StatusName),
                                        kSeverityInfo);
            }
            log::Info(Sprintf("Current status: %s, Target Transition ID: %s",
                              m_target.StatusName,
                              m_transitionID));
            return std::nullopt;
        }

        // Properties are written only after an actual move. A failure is returned, and then logged
        // by SyncWorkflowStatus.
        quorvex::Status moved() override { return writeProperties(); }

        quorvex::Status writeProperties() {
            if (auto written = m_service.setWorkflowPropertiesForOneWayIssueTransition(
                    &m_client, m_target.Key);
                !written) {
                return Wrap("problem setting workflow properties for one-way", written.error());
            }
            return {};
        }

        WorkflowHelperService& m_service;
        // These refer to the caller's objects and are only valid for the single Run call made
        // below.
        const OneWayTarget& m_target;
        std::string_view m_transitionID;
        jira::Client& m_client;
        bool m_newIssue;
    };

    return OneWay(*this, target, transitionID, targetClient, newIssue)
        .Run(targetClient, target.Key, transitionID);
}

quorvex::Status
WorkflowHelperService::setWorkflowPropertiesForOneWayIssueTransition(jira::Client* targetClient,
                                                                     std::string_view targetKey) {
    // A failure is returned for a null client or an empty key before anything is written.
    if (targetClient == nullptr) {
        return Fail("target client is required");
    }
    if (targetKey.empty()) {
        return Fail("target issue key is required");
    }
    const config::WorkflowStatus& settings = workflowSettings(SyncMeta);
    // One-way mode recomputes everything from the statuses; only two-way reads these.
    if (!settings.enabled || settings.direction != "two-way") {
        return {};
    }
    // The source's status changes are all older than its `updated` as read; the target was just
    // moved by the tool, whose own transitions never ask to be followed.
    const Time sourceSeen = FromIssue.Fields ? FromIssue.Fields->Updated : Time();
    if (auto source =
            SetWorkflowIssueProperty(*SyncMeta.FromJiraClient, FromIssue.Key, m_clock, sourceSeen);
        !source) {
        // A source write failure returns before the target is written.
        return Fail(
            Sprintf("problem setting workflow issue property on source server for initial sync: %v",
                    source.error()));
    }
    // The target's seen-until time is passed as a default-constructed Time.
    if (auto target = SetWorkflowIssueProperty(*targetClient, targetKey, m_clock, Time());
        !target) {
        return Fail(Sprintf(
            "problem setting workflow issue property on target server after initial transition: %v",
            target.error()));
    }
    return {};
}

quorvex::Status WorkflowHelperService::transitionIssue(const jira::Issue& issue,
                                                       std::string_view followedStatus,
                                                       std::string_view side,
                                                       jira::Client& client) {
    // side names the issue being followed, compared case-insensitively. "target" picks the
    // targetToSource mapping, meaning the source is being moved.
    const std::string followedSide = ToLower(side);
    if (followedSide != "source" && followedSide != "target") {
        return Fail(
            Sprintf("invalid fieldMappingKey '%s', must be 'source' or 'target'", followedSide));
    }
    // These are read before the move, so the log lines and the already-in-place check use the
    // issue's status as loaded.
    const std::string currentID = statusID(issue);
    const std::string currentName = statusName(issue);
    // followedStatus is the status ID of the other issue, which acts as the mapping key.
    auto transitionID = GetTransitionID(
        {jira::IssueFieldsOf(issue).Type.Name, std::string(followedStatus), currentID},
        followedSide == "target");
    if (!transitionID) {
        return Wrap(kMappedValueError, transitionID.error());
    }
    if (*transitionID == kIgnoreTransition) {
        log::Info(Sprintf("Ignoring sync transition for %s", issue.Key));
        return {};
    }

    // The issue follows the other side of its pair: trouble is returned and ends the run.
    class TwoWay final : public TransitionMove {
    public:
        TwoWay(const jira::Issue& issue,
               std::string_view transitionID,
               std::string currentID,
               std::string currentName)
            : m_issue(issue), m_transitionID(transitionID), m_currentID(std::move(currentID)),
              m_currentName(std::move(currentName)) {}

    private:
        // In two-way mode the read failure is returned unchanged after the warnings, so the
        // caller's wrap ends the run.
        quorvex::Status readFailed(const quorvex::Error& err) override {
            warnNotAvailable();
            return Fail(err);
        }

        quorvex::Status notOffered() override {
            warnNotAvailable();
            return Fail("problem transitioning issue");
        }

        std::optional<quorvex::Status>
        beforeMove(const jira::TransitionResponse& available) override {
            // A success here skips the move. transitionFollowing still writes both properties
            // afterwards, so the pair counts as synced.
            if (leadsToCurrentStatus(available, m_currentID)) {
                log::Info(Sprintf("Skipping transition. Target transition (%s) with target "
                                  "status (%s). %s is already in status (%s)",
                                  m_transitionID,
                                  leadsToName(available),
                                  m_issue.Key,
                                  m_currentName));
                return quorvex::Status{};
            }
            log::Info(Sprintf(
                "current status: %s, Target Transition ID: %s", m_currentName, m_transitionID));
            return std::nullopt;
        }

        void warnNotAvailable() const {
            log::Warning(Sprintf(
                "Error workflowStatusSync - cannot get Jira Transition with Transition ID: %s",
                m_transitionID));
            log::Warning(Sprintf("Check the workflow transitions - the transition might not be "
                                 "available for this issue with status: %s",
                                 m_currentName));
        }

        const jira::Issue& m_issue;
        std::string_view m_transitionID;
        std::string m_currentID;
        std::string m_currentName;
    };

    return TwoWay(issue, *transitionID, currentID, currentName)
        .Run(client, issue.Key, *transitionID);
}

bool isIssueCandidateForWorkflowSync(const std::optional<FieldChange>& latest,
                                     Time lastSync,
                                     const ToolUser& toolUser) {
    // A side is a candidate only when its latest status change is strictly later than the last
    // status sync. A change at exactly that instant does not count.
    if (!latest || !(latest->Entry.Created > lastSync)) {
        return false;
    }
    const jira::User& author = latest->Entry.Author;
    // An empty tool name or account ID never matches, so a tool user configured by only one of
    // them is still recognised by the other. Example: lastSync 10:00 and a change by "alice" at
    // 10:05 with tool user "sync-bot" gives true.
    const bool byToolName = !toolUser.Name.empty() && author.Name == toolUser.Name;
    const bool byToolAccount =
        !toolUser.AccountID.empty() && author.AccountID == toolUser.AccountID;
    return !byToolName && !byToolAccount;
}

} // namespace quorvex::workflow
