/*
 * Generates a large pseudo-random source project for soak tests and reduces both sites' state
 * after a push to a comparable picture. MakeSoakSource draws issue types, comments, attachments,
 * versions and links from a seeded generator, so one seed always gives the same issues, and
 * ConfigureSoak turns on the syncs that data exercises. SyncPicture keys each target issue by
 * summary and replaces keys, ids and base URLs with names and placeholders, so pictures from
 * different runs and ports compare equal. Duplicates then reports anything repeated, and CountsOf
 * reads the final counts from the run's log.
 */
#include "support/soak_harness.hpp"

#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

namespace quorvex::pushtest {
namespace {

// The issue property read on both sites to see which issue each side records as its counterpart.
constexpr const char* kSyncProperty = "mirrantIssueProperty";

// splitmix64: the same issues on every platform for one seed.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Takes a remainder, so n must be positive; Below(3) gives 0, 1 or 2.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t m_state;
};

// Issue n is made an hour after issue n - 1, so that the order of creation is the order of
// keys; its comments follow within that hour.
std::string timeOf(int n, int minute) {
    // n / 24 % 28 picks the day and n % 24 the hour, so issue 25 is on day 02 at hour 01; from
    // issue 672 the days wrap back to 01.
    return fmt::format(
        "2024-02-{:02}T{:02}:{:02}:00.000+0000", 1 + n / 24 % 28, n % 24, minute % 60);
}

Json commentsFor(Draw& draw, int n, int issue) {
    Json comments = Json::array();
    // Zero to two comments per issue; the caller passes seed % 1000 as issue, so bodies differ
    // between seeds.
    const int count = draw.Below(3);
    for (int c = 0; c < count; ++c) {
        comments.push_back({{"author", "sync"},
                            {"body", fmt::format("Note {} on issue {}: {}", c + 1, n, issue)},
                            {"created", timeOf(n, 10 + c)}});
    }
    return comments;
}

Json attachmentsFor(Draw& draw, int n) {
    Json files = Json::array();
    // One attachment on a one-in-three draw, otherwise none; the draw is taken either way, so the
    // sequence of later draws does not depend on the outcome.
    const int count = draw.Below(3) == 0 ? 1 : 0;
    for (int f = 0; f < count; ++f) {
        files.push_back({{"filename", fmt::format("log-{}.txt", n)},
                         {"content", fmt::format("log lines of issue {}\n", n)}});
    }
    return files;
}

Json versionsFor(Draw& draw) {
    static const char* const kVersions[] = {"1.0", "2.0", "3.0"};
    Json names = Json::array();
    // Each of the three low bits of the mask selects one version: mask 5 gives 1.0 and 3.0, mask 0
    // gives none.
    const int mask = draw.Below(8);
    for (int v = 0; v < 3; ++v) {
        if ((mask & (1 << v)) != 0) {
            names.push_back(kVersions[v]);
        }
    }
    return names;
}

std::string summaryOfTarget(const Json& fields) {
    return fields.value("summary", "");
}

// Target keys and ids to the summary of the issue they name.
struct TargetNames {
    std::map<std::string, std::string> bySelf;

    std::string Of(const std::string& keyOrId) const {
        auto it = bySelf.find(keyOrId);
        // A known key or id shows as "{summary}" and an unknown one as "?key", so the picture
        // names target issues independently of the keys a push assigned.
        return it == bySelf.end() ? "?" + keyOrId : "{" + it->second + "}";
    }
};

std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

Json namesOf(const Json& list) {
    std::vector<std::string> names;
    if (list.is_array()) {
        for (const Json& item : list) {
            names.push_back(item.value("name", ""));
        }
    }
    return sorted(std::move(names));
}

// "TGT-3 [http://127.0.0.1:PORT-10004]" and the like, with the key and id named.
std::string linkTitle(const std::string& title, const TargetNames& names) {
    // Splits "KEY [URL-ID]"; the greedy (.*) runs to the last hyphen, so hyphens inside the URL
    // don't break it. Other titles are kept as they are.
    static const std::regex pattern(R"(^(\S+) \[(.*)-(\w+)\]$)");
    std::smatch m;
    if (!std::regex_match(title, m, pattern)) {
        return title;
    }
    return names.Of(m[1]) + " [" + m[2].str() + "-" + names.Of(m[3]) + "]";
}

Json targetIssue(const jirasim::Site& from,
                 const jirasim::Site& to,
                 const std::string& key,
                 const TargetNames& names) {
    // Read without a check, since the key came from a search of the same site.
    const Json fields = to.Issue(key).value()["fields"];
    // Replaces both base URLs, whose ports change between runs, with {FROM} and {TO}.
    auto site = [&](std::string text) {
        ReplaceAll(text, from.BaseURL(), "{FROM}");
        ReplaceAll(text, to.BaseURL(), "{TO}");
        return text;
    };
    std::vector<std::string> comments;
    for (const Json& c : to.Comments(key)) {
        comments.push_back(c.value("body", ""));
    }
    std::vector<std::string> files;
    for (const Json& a : to.Attachments(key)) {
        const std::string id = a.value("id", "");
        // Content that cannot be read shows as "?".
        files.push_back(a.value("filename", "") + " = " + to.AttachmentContent(id).value_or("?"));
    }
    std::vector<std::string> links;
    for (const Json& l : to.RemoteLinks(key)) {
        links.push_back(site(l["object"].value("url", "")) + " | "
                        + site(l["object"].value("title", "")));
    }
    const Json parent = fields.value("parent", Json());
    const Json epic = fields.value(kEpicLinkField, Json());
    const auto property = to.Property(key, kSyncProperty);
    return {
        {"type", fields["issuetype"].value("name", "")},
        {"description",
         site(fields.value("description", Json("")).is_string() ? fields.value("description", "")
                                                                : "")},
        {"parent", parent.is_object() ? names.Of(parent.value("key", "")) : ""},
        {"epic", epic.is_string() ? names.Of(epic.get<std::string>()) : ""},
        {"epicName", fields.value(kEpicNameField, Json())},
        {"fixVersions", namesOf(fields.value("fixVersions", Json()))},
        {"labels", fields.value("labels", Json::array())},
        {"comments", sorted(comments)},
        {"attachments", sorted(files)},
        {"links", sorted(links)},
        {"syncedFrom", property ? property->value("referenceIssue", "") : "<none>"}};
}

Json sourceIssue(const jirasim::Site& from,
                 const jirasim::Site& to,
                 const std::string& key,
                 const TargetNames& names) {
    std::vector<std::string> links;
    for (const Json& l : from.RemoteLinks(key)) {
        std::string url = l["object"].value("url", "");
        const std::string browse = to.BaseURL() + "/browse/";
        // Links to target browse pages name the target issue by summary instead of by key.
        if (url.starts_with(browse)) {
            url = "{TO}/browse/" + names.Of(url.substr(browse.size()));
        }
        std::string title = l["object"].value("title", "");
        ReplaceAll(title, to.BaseURL(), "{TO}");
        links.push_back(url + " | " + linkTitle(title, names));
    }
    const auto property = from.Property(key, kSyncProperty);
    return {{"summary", from.Issue(key).value()["fields"].value("summary", "")},
            {"links", sorted(links)},
            {"syncedTo",
             property ? names.Of(property->value("referenceIssue", "")) : std::string("<none>")}};
}

template <class List>
void repeatsIn(const List& items, const std::string& where, std::vector<std::string>& out) {
    std::set<std::string> seen;
    for (const Json& item : items) {
        // Items that are not strings are compared by their JSON dump.
        const std::string text = item.is_string() ? item.get<std::string>() : item.dump();
        // insert fails for text already seen; every later repeat is reported, so three copies give
        // two entries.
        if (!seen.insert(text).second) {
            out.push_back(where + ": " + text);
        }
    }
}

} // namespace

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

SoakSource MakeSoakSource(std::uint64_t seed, int count) {
    Draw draw(seed);
    SoakSource source;
    // The source project's versions, which fix versions name.
    source.seedPatch = {
        {"projects",
         {{{"key", "SRC"}, {"name", "SRC project"}, {"versions", {"1.0", "2.0", "3.0"}}}}}};
    std::vector<std::string> epics;
    std::vector<std::string> parents;
    for (int n = 1; n <= count; ++n) {
        const std::string key = fmt::format("SRC-{}", n);
        Json extra = {{"key", key},
                      {"created", timeOf(n, 0)},
                      {"description", fmt::format("Issue {} of soak {}", n, seed)},
                      {"labels", draw.Below(2) == 0 ? Json::array({"soak"}) : Json::array()},
                      {"comments", commentsFor(draw, n, static_cast<int>(seed % 1000))},
                      {"attachments", attachmentsFor(draw, n)}};
        std::string type;
        // The first eighth of the issues, at least one, are epics, so every story finds an epic to
        // link to; after that kind 0 gives another epic, 1 a story, 2 a task, 3 a sub-task. With
        // count 16, SRC-1 and SRC-2 are epics.
        const int kind = n <= std::max(1, count / 8) ? 0 : draw.Below(4);
        if (kind == 0) {
            type = "Epic";
            extra["customfields"] = {{kEpicNameField, fmt::format("Theme {}", n)}};
            epics.push_back(key);
        } else if (kind == 3 && !parents.empty()) {
            type = "Sub-task";
            extra["parent"] =
                parents[static_cast<size_t>(draw.Below(static_cast<int>(parents.size())))];
        } else {
            type = kind == 1 ? "Story" : "Task";
            extra["fixVersions"] = versionsFor(draw);
            if (type == "Story") {
                extra["customfields"] = {
                    {kEpicLinkField,
                     epics[static_cast<size_t>(draw.Below(static_cast<int>(epics.size())))]}};
            }
            // Only stories and tasks become parents, never epics or sub-tasks.
            parents.push_back(key);
        }
        source.issues.push_back(SeedIssue(type, fmt::format("{} number {}", type, n), extra));
    }
    return source;
}

void ConfigureSoak(Json& config) {
    Json& from = config["serverFrom"];
    from["syncComments"] = "one-way";
    from["syncAttachments"] = "one-way";
    from["createTargetRemoteLink"] = true;
    from["syncOtherSystemFields"] = true;
    from["syncOtherSystemFieldsList"] = {{"fixVersion", true}, {"labels", true}};
}

Json SyncPicture(const jirasim::Site& from, const jirasim::Site& to) {
    TargetNames names;
    // Searches and reads are unwrapped without a check.
    const std::vector<std::string> targets = to.Search("project = TGT ORDER BY key ASC").value();
    for (const std::string& key : targets) {
        const Json issue = to.Issue(key).value();
        names.bySelf[key] = summaryOfTarget(issue["fields"]);
        // Both the key and the id map to the summary, because links and properties can name
        // either.
        names.bySelf[issue.value("id", "")] = summaryOfTarget(issue["fields"]);
    }
    Json picture = {{"target", Json::object()}, {"source", Json::object()}};
    for (const std::string& key : targets) {
        // Grouped by summary, so two target issues made from one source issue show as a list of
        // two.
        picture["target"][names.bySelf[key]].push_back(targetIssue(from, to, key, names));
    }
    const std::vector<std::string> sources = from.Search("project = SRC ORDER BY key ASC").value();
    for (const std::string& key : sources) {
        picture["source"][key] = sourceIssue(from, to, key, names);
    }
    const Json dump = to.Dump();
    for (const Json& project : dump["projects"]) {
        if (project.value("key", "") == "TGT") {
            std::vector<std::string> versions;
            for (const Json& v : project.value("versions", Json::array())) {
                // Versions may be listed as plain names or as objects with a name.
                versions.push_back(v.is_string() ? v.get<std::string>() : v.value("name", ""));
            }
            picture["versions"] = sorted(std::move(versions));
        }
    }
    return picture;
}

std::vector<std::string> Duplicates(const Json& picture) {
    std::vector<std::string> out;
    for (const auto& [summary, issues] : picture["target"].items()) {
        // More than one target issue with one summary means that source issue was created more
        // than once.
        if (issues.size() > 1) {
            out.push_back(fmt::format("{} target issues \"{}\"", issues.size(), summary));
        }
        for (const Json& issue : issues) {
            for (const char* part : {"comments", "attachments", "links"}) {
                repeatsIn(issue[part], summary + " " + part, out);
            }
        }
    }
    for (const auto& [key, issue] : picture["source"].items()) {
        repeatsIn(issue["links"], key + " links", out);
    }
    repeatsIn(picture.value("versions", Json::array()), "versions", out);
    return out;
}

RunCounts CountsOf(const testing::RunResult& run) {
    // Matches lines such as "Push finished: 3 issues created, 1 updated, 0 skipped, 0 failed"; the
    // unchanged count is optional and reads as 0 when absent.
    static const std::regex pattern(
        R"(^Push (finished|interrupted|stopped)(?: by .+)?: (\d+) )"
        R"(issues created, (\d+) updated, (?:(\d+) unchanged, )?(\d+) skipped, (\d+) failed$)");
    RunCounts counts;
    for (const Json& line : LogLines(run, "Push ")) {
        const std::string msg = line.value("msg", "");
        std::smatch m;
        if (std::regex_match(msg, m, pattern)) {
            // The last matching line wins; with none, counts keep their defaults.
            counts = {std::stoi(m[2]),
                      std::stoi(m[3]),
                      m[4].matched ? std::stoi(m[4]) : 0,
                      std::stoi(m[5]),
                      std::stoi(m[6]),
                      m[1]};
        }
    }
    return counts;
}

} // namespace quorvex::pushtest
