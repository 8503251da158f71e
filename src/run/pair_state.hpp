// The state of a synced pair, kept in the source issue's sync property: where the target is
// and the `updated` of both issues as each site reported it once the tool's own writes for the
// pair were done. Only values of one site are ever compared with values of the same site, so
// the two sites' clocks, and this machine's, may disagree as they like.
#pragma once

#include "core/jira_time.hpp"
#include "jira/records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::run {

// The issue property on both issues of a synced pair that records the sync.
inline constexpr std::string_view kSyncIssuePropertyKey = "mirrantIssueProperty";

struct PairState {
    std::string targetKey;
    Time sourceUpdated;
    Time targetUpdated;
};

// The member of the source's sync property that holds the state.
inline constexpr std::string_view kPairStateMember = "pairState";

Json ToJSON(const PairState& state);

// The state recorded in the sync property the source issue was read with; nullopt when the
// property is missing, unreadable or holds no complete state: such a pair is synced in full.
std::optional<PairState> RecordedPairState(const jira::Issue& source);

// The issue's `updated` as its site reported it; zero when the answer did not carry it.
Time UpdatedOf(const jira::Issue& issue);

// Whether two records name the same account (Cloud account id, else Server key or name).
bool SameAccount(const jira::User& a, const jira::User& b);

// Whether anyone but self wrote to the issue after since, as far as its change log, comments
// and attachments (which the read must have carried) tell.
bool ChangedByOthersSince(const jira::Issue& issue, const Time& since, const jira::User& self);

} // namespace quorvex::run
