// What the binary knows about its own build: the release version and, when it was built
// from a git checkout, the commit. Only the executable links the generated definition of
// kBuildInfo, so a new commit relinks the binary and nothing else.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::app {

struct BuildInfo {
    std::string_view version;
    // Abbreviated commit id, with "-dirty" when tracked files differed from it; empty
    // when the tree had no git history.
    std::string_view commit;
};

extern const BuildInfo kBuildInfo;

// The line `quorvex --version` prints: "quorvex 0.9.0 (commit 3a40cf7d12ab)", or
// "quorvex 0.9.0" without a commit.
std::string VersionText(const BuildInfo& build);

} // namespace quorvex::app
