// What the fault soak test and its benchmark share: a generated source project (epics,
// stories in them, tasks, sub-tasks, comments, small attachments, versions), a configuration
// that brings all of it over, and a picture of both sites' sync state in which target keys,
// ids and site addresses are replaced by what they stand for, so that two pushes of the same
// source into different sites compare equal, and copies show up as repeated entries.
#pragma once

#include "support/push_harness.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex::pushtest {

// The QUORVEX_TEST_NOW of the runs: their clock stands still, so retry waits take no time.
inline constexpr const char* kTestNow = "2024-03-05T13:07:09.123+0000";

// The lines, each ended by a line break: what a list of findings shows in a failure.
std::string Joined(const std::vector<std::string>& lines);

// Source issues SRC-1 ... SRC-<count> drawn from seed, and the patch of the source seed that
// declares their versions. The same seed gives the same issues, times included.
struct SoakSource {
    std::vector<Json> issues;
    Json seedPatch;
};

SoakSource MakeSoakSource(std::uint64_t seed, int count);

// Comments and attachments one way, the link back to each target, versions and labels.
void ConfigureSoak(Json& config);

// Both sites' sync state: per target summary the list of target issues bearing it (fields,
// comment bodies, attachment names and contents, remote links, sync property), per source
// key its links and sync property, and the target project's version names.
Json SyncPicture(const jirasim::Site& from, const jirasim::Site& to);

// Everything the picture holds twice: target issues of one summary, comments, attachments,
// links or versions repeated on one issue or project.
std::vector<std::string> Duplicates(const Json& picture);

// What a run says about itself, read from its closing line; all -1 when it has none.
struct RunCounts {
    int created = -1;
    int updated = -1;
    int unchanged = -1;
    int skipped = -1;
    int failed = -1;
    // "finished", "interrupted" (by a stop signal) or "stopped" (by an error).
    std::string ending;
};

RunCounts CountsOf(const testing::RunResult& run);

} // namespace quorvex::pushtest
