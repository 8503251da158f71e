// WorkflowHelperService: brings the target's workflow status in line with its source issue
// by mapped transitions, one way, or both ways with a conflict rule for a pair whose two
// sides both changed. Jira statuses cannot be set: an issue moves only through a transition
// whose id depends on where it starts, so the configuration maps statuses to transition ids.
#pragma once

#include "core/error.hpp"
#include "core/jira_time.hpp"
#include "jira/records.hpp"
#include "run/target_issue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {
class Clock;
} // namespace quorvex

namespace quorvex::config {
struct Workflow;
} // namespace quorvex::config

namespace quorvex::jira {
class Client;
} // namespace quorvex::jira

namespace quorvex::run {
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::workflow {

// A transition id that means: leave the issue where it is.
inline constexpr std::string_view kIgnoreTransition = "_ignore_";

// The level SyncWorkflowStatus logs a WorkflowError at.
inline constexpr jira::Severity kSeverityWarning = 0;
inline constexpr jira::Severity kSeverityError = 1;
inline constexpr jira::Severity kSeverityInfo = 2;

// Travels as the detail of an Error whose text is Msg.
struct WorkflowError {
    std::string Msg;
    jira::Severity Severity = kSeverityError;

    const std::string& Error() const { return Msg; }
};

quorvex::Error NewWorkflowError(std::string msg, jira::Severity severity);

// What a transition lookup needs: the type of the issue to move (it chooses the workflow),
// the status it is to follow on the other side, and where it stands now.
struct TransitionIssueDetails {
    std::string IssueType;
    std::string SourceStatus;
    std::string CurrentStatus;
};

// The issue a one-way transition moves.
struct OneWayTarget {
    std::string ID;
    std::string Key;
    std::string StatusID;
    std::string StatusName;
};

// Whose status changes count as the tool's own on one site: its user name (Server) and its
// account id (Cloud change logs name people by account id only).
struct ToolUser {
    std::string Name;
    std::string AccountID;
};

// The latest change of one field in a change log: the entry and the item in it.
struct FieldChange {
    jira::History Entry;
    jira::HistoryItem Item;
};

// The latest status change of each issue of a pair, and whether the other issue is to follow.
struct PairChanges {
    std::optional<FieldChange> Target;
    std::optional<FieldChange> Source;
    bool TargetCandidate = false;
    bool SourceCandidate = false;
};

class WorkflowHelperService {
public:
    WorkflowHelperService(run::SyncMeta& syncMeta,
                          const jira::Issue& fromIssue,
                          run::TargetIssue currentIssue,
                          const Clock& clock)
        : SyncMeta(syncMeta), FromIssue(fromIssue), CurrentIssue(currentIssue), m_clock(clock) {}

    // Every error it returns ends the run; what goes wrong while moving a target one way is
    // only logged.
    quorvex::Status SyncWorkflowStatus();

    Result<std::string> determineTransitionID(std::string_view sourceStatus);

    // The first workflow in the file's order that lists the type (any case).
    Result<const config::Workflow*> GetWorkflowForIssueType(std::string_view issueType) const;

    // targetToSource: false looks in sourceToTarget (moving the target), true in
    // targetToSource (moving the source).
    Result<std::string> GetTransitionID(const TransitionIssueDetails& details,
                                        bool targetToSource) const;

    quorvex::Status handleOneWayIssueTransition(const OneWayTarget& target,
                                                std::string_view transitionID,
                                                jira::Client& targetClient,
                                                bool newIssue);

    quorvex::Status setWorkflowPropertiesForOneWayIssueTransition(jira::Client* targetClient,
                                                                  std::string_view targetKey);

    // Moves issue after the status followedStatus of the other side; side names that other
    // side, "source" or "target" in any case.
    quorvex::Status transitionIssue(const jira::Issue& issue,
                                    std::string_view followedStatus,
                                    std::string_view side,
                                    jira::Client& client);

    quorvex::Status TwoWaySync();
    quorvex::Status InitialStatusSync();

    // "source" (the target is moved) or "target" (the source is moved).
    Result<std::string> resolveConflict(const FieldChange& targetChange,
                                        const FieldChange& sourceChange) const;

    run::SyncMeta& SyncMeta;
    const jira::Issue& FromIssue;
    run::TargetIssue CurrentIssue;

private:
    quorvex::Status transitionRequest(const jira::SDRequest& request,
                                      std::string_view transitionID);
    quorvex::Status
    transitionFollowing(const jira::Issue& target, PairChanges changes, std::string_view conflict);
    void writeBothProperties(const jira::Issue& target, const PairChanges& changes);

    const Clock& m_clock;
};

// Whether a side's latest status change asks for the other side to follow: it exists, it is
// later than the side's last status sync, and someone other than the tool made it.
bool isIssueCandidateForWorkflowSync(const std::optional<FieldChange>& latest,
                                     Time lastSync,
                                     const ToolUser& toolUser);

// The latest change of field among entries (items of Jira's own fields only); of equal
// times, the first one listed.
std::optional<FieldChange> findLatestHistoryItemWithField(const std::vector<jira::History>& entries,
                                                          std::string_view field);

// The latest status change of issue: a Cloud site is asked for the whole change log, a Server
// issue carries it in its record.
Result<std::optional<FieldChange>>
getLatestStatusChange(const jira::Issue& issue, jira::Client& client, bool isCloud);

} // namespace quorvex::workflow
