// The body of pushIssues: prepares the run context, picks the start index, then pushes the
// source issues page by page (all issues with epics first, or a custom JQL selection after
// the parents and epics it depends on).
#pragma once

#include <string_view>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::sync {

// The whole push run. Fatal failures unwind as the logger's fatal exit.
void prepPush(run::PushContext& ctx);

// The closing line of a push: "Push finished: ..." with the counts, or how far a run got that
// a stop signal interrupted or an error stopped.
void LogPushSummary(const run::PushContext& ctx, bool stoppedByError = false);

void pushAllIssues(run::PushContext& ctx, int start, std::string_view issueType);

void prepPushCustomJQL(run::PushContext& ctx, int start, std::string_view jql);

void pushWithCustomJQL(run::PushContext& ctx,
                       int start,
                       std::string_view jql,
                       bool isLimitedIssues);

// The index of the first source issue: the bookmark's startAt when it was made for these two
// hosts and the reset flag is off, else 0.
int bookmarkStartIndex(const run::PushContext& ctx);

} // namespace quorvex::sync
