/*
 * Helpers that read a jirasim site's state for push tests, plus PushRun, which builds SRC and TGT
 * seeds, starts both sites through SitePair and makes the default configuration once. Push then
 * runs the binary's pushIssues command against a config file written fresh on each call. Tests
 * edit the public config between construction and Push, and each Push writes whatever config holds
 * at that moment.
 */
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quorvex::pushtest {

std::vector<std::string>
KeysWithSummary(const jirasim::Site& site, const std::string& project, const std::string& summary) {
    std::vector<std::string> keys;
    // ORDER BY created ASC gives the oldest-first order; a failed search records a non-fatal test
    // failure and yields an empty list.
    auto all = site.Search("project = " + project + " ORDER BY created ASC");
    EXPECT_TRUE(all) << (all ? "" : all.error().text());
    if (!all) {
        return keys;
    }
    for (const std::string& key : *all) {
        auto issue = site.Issue(key);
        // Issues whose read fails are skipped rather than failing the test.
        if (issue && (*issue)["fields"]["summary"] == summary) {
            keys.push_back(key);
        }
    }
    return keys;
}

size_t IssueCount(const jirasim::Site& site, const std::string& project) {
    auto all = site.Search("project = " + project);
    // A failed search counts as zero, so the caller cannot tell it from an empty project.
    return all ? all->size() : 0;
}

Json Field(const jirasim::Site& site, const std::string& key, const std::string& name) {
    auto issue = site.Issue(key);
    if (!issue) {
        return nullptr;
    }
    return (*issue)["fields"].value(name, Json());
}

std::vector<std::string> IssueReads(const jirasim::Site& site) {
    // Anchored at the end so sub-resources such as .../issue/SRC-1/comment don't match, while
    // .../issue/SRC-12 or .../issue/SRC-12/ do.
    static const std::regex kIssueByKey("/issue/[A-Z][A-Z0-9_]*-[0-9]+/?$");
    std::vector<std::string> out;
    for (const jirasim::JournalEntry& e : site.Journal("GET", "/issue/")) {
        if (std::regex_search(e.path, kIssueByKey)) {
            out.push_back(e.path);
        }
    }
    return out;
}

std::vector<Flavours> AllFlavours() {
    return {{false, false}, {false, true}, {true, false}, {true, true}};
}

std::string FlavoursName(const Flavours& flavours) {
    return std::string(flavours.fromCloud ? "Cloud" : "Server") + "To"
           + (flavours.toCloud ? "Cloud" : "Server");
}

namespace {

// merge_patch follows JSON Merge Patch: object members are added or replaced, arrays are replaced
// whole, and a null member removes the key.
Json patched(Json seed, const Json& patch) {
    seed.merge_patch(patch);
    return seed;
}

} // namespace

PushRun::PushRun(bool sourceCloud,
                 std::vector<Json> sourceIssues,
                 bool targetCloud,
                 std::vector<Json> targetIssues,
                 const Json& sourceSeedPatch,
                 const Json& targetSeedPatch)
    : PushRun(SeedPair{
        patched(MakeSeed({sourceCloud, "SRC", std::move(sourceIssues)}), sourceSeedPatch),
        patched(MakeSeed({targetCloud, "TGT", std::move(targetIssues)}), targetSeedPatch)}) {}

// config is made after SitePair's constructor has started both sites; it is null when either site
// is down.
PushRun::PushRun(const SeedPair& seeds) : SitePair(seeds.from, seeds.to), config(MakeConfig()) {}

testing::RunResult PushRun::Push(std::vector<std::string> extraArgs) {
    // Written into the runner's directory on every call, so edits to config after construction
    // take effect.
    const auto path = WriteConfig(runner.Dir().Path(), config);
    std::vector<std::string> args = {"pushIssues", "--config", path.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return runner.Run(args);
}

} // namespace quorvex::pushtest
