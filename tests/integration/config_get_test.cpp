// `config get` of the real binary against a jira-sim Server site and a jira-sim Cloud site
// (served over https, as Cloud always is): the report lines in order on standard output and
// in the per-run text log, and the requests each site saw.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace quorvex::pushtest {
namespace {

using Lines = std::vector<std::string>;

// Custom type keys of the two epic fields. The report's Custom Fields section prints them after
// each field's name and id.
constexpr const char* kEpicLabel = "com.pyxis.greenhopper.jira:gh-epic-label";
constexpr const char* kEpicLink = "com.pyxis.greenhopper.jira:gh-epic-link";

// A site for the report: the push seed with epic fields that carry their custom types, in
// the order given (the report must not depend on it), and a small workflow.
Json reportSeed(bool cloud, const std::string& project, bool linkFirst) {
    // Starts from the push seed with no issues; its field list is then replaced.
    Json seed = MakeSeed({cloud, project, {}});
    Json name = {{"id", kEpicNameField},
                 {"name", "Epic Name"},
                 {"issueTypes", {"Epic"}},
                 {"schema", {{"type", "string"}, {"custom", kEpicLabel}}}};
    Json link = {{"id", kEpicLinkField},
                 {"name", "Epic Link"},
                 {"schema", {{"type", "any"}, {"custom", kEpicLink}}}};
    // The Epic Custom Fields section lists Name then Link either way. The Custom Fields section
    // follows this order: Link first on a site seeded with linkFirst, Name first otherwise.
    seed["fields"] = linkFirst ? Json::array({link, name}) : Json::array({name, link});
    // Start moves To Do to In Progress. Finish has an empty from list, which the Cloud report
    // shows as "FROM [any]". Statuses appear by id: To Do 1, In Progress 3, Done 10000.
    seed["workflow"] = {
        {"initial", "To Do"},
        {"transitions",
         {{{"id", "11"}, {"name", "Start"}, {"from", {"To Do"}}, {"to", "In Progress"}},
          {{"id", "31"}, {"name", "Finish"}, {"from", Json::array()}, {"to", "Done"}}}}};
    return seed;
}

// Cloud sites are reached over https.
jirasim::SiteOptions siteOptions(bool cloud) {
    // Only a Cloud site is served over https; a Server site stays on http.
    jirasim::SiteOptions options;
    options.tls = cloud;
    return options;
}

// The message of a text line of the per-run log format.
std::optional<std::string> textMessage(const std::string& line) {
    // Only INFO lines of the text format yield a message. Any other line gives nullopt, and
    // reportLines skips it.
    static const std::regex form(R"re(time="[^"]*" level=INFO msg="(.*)" file="[^"]*")re");
    std::smatch m;
    if (!std::regex_match(line, m, form)) {
        return std::nullopt;
    }
    return m[1].str();
}

// The report: the messages after "Running get config".
Lines reportLines(const std::vector<std::string>& lines) {
    Lines out;
    bool started = false;
    for (const auto& line : lines) {
        auto msg = textMessage(line);
        if (started && msg) {
            out.push_back(*msg);
        }
        // The marker line itself is not kept, since started turns true only after the check above.
        // A nullopt message never equals the marker.
        started = started || msg == "Running get config";
    }
    return out;
}

Lines fileLines(const std::filesystem::path& dir) {
    // Reads the first entry whose name starts with mirrant-config-get-. When there is none the
    // result is empty, and the comparison with the expected report fails.
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        if (f.path().filename().string().starts_with("mirrant-config-get-")) {
            std::ifstream in(f.path());
            Lines lines;
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            return lines;
        }
    }
    return {};
}

// Method, path below the site and query of every request, in order.
Lines requests(const jirasim::Site& site, const std::string& contextPath) {
    Lines out;
    for (const auto& e : site.Journal()) {
        // The context path is cut off the front, so /jira/rest/api/2/field gives "GET
        // /rest/api/2/field". "?" and the query are added only when there is a query.
        out.push_back(e.method + " " + e.path.substr(contextPath.size())
                      + (e.query.empty() ? "" : "?" + e.query));
    }
    return out;
}

Lines statusesPerType() {
    Lines out;
    for (const char* type : {"Epic", "Story", "Task", "Sub-task", "Bug"}) {
        // Produces twenty lines: each of the five types followed by its three statuses.
        out.insert(out.end(), {type, "- To Do - 1", "- In Progress - 3", "- Done - 10000"});
    }
    return out;
}

Lines issueTypes() {
    return {"Epic - 10000", "Story - 10001", "Task - 10002", "Sub-task - 10003", "Bug - 10004"};
}

void append(Lines& to, const Lines& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A pair of jira-sim sites plus the binary's runner. With cloudTLS off, a Cloud site is served
// over plain http.
struct ReportRun : SitePair {
    testing::Runner runner;

    // Cloud sites speak https unless cloudTLS is off.
    ReportRun(const Json& fromSeed,
              bool fromCloudSite,
              const Json& toSeed,
              bool toCloudSite,
              bool cloudTLS = true)
        : SitePair(fromSeed,
                   toSeed,
                   siteOptions(fromCloudSite && cloudTLS),
                   siteOptions(toCloudSite && cloudTLS)) {}

    // The https sites' certificate is trusted through SSL_CERT_FILE, or with caFile through
    // each site's setting alone.
    testing::RunResult Run(bool caFile = false) {
        Json config = MakeConfig();
        for (const auto* site : {from.get(), to.get()}) {
            if (site->CAFile().empty()) {
                continue;
            }
            // With caFile, each https site's CA goes into its serverFrom or serverTo setting and
            // SSL_CERT_FILE points at the system bundle, so only the setting can make the site
            // trusted. Without caFile, SSL_CERT_FILE names the site's CA; with two https sites,
            // the last one's wins.
            if (caFile) {
                config[site == from.get() ? "serverFrom" : "serverTo"]["caFile"] = site->CAFile();
                runner.Env("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
            } else {
                runner.Env("SSL_CERT_FILE", site->CAFile());
            }
        }
        // Writes the config into the runner's directory and runs config get with it.
        const auto path = WriteConfig(runner.Dir().Path(), config);
        return runner.Run({"config", "get", "--config", path.string()});
    }
};

TEST(ConfigGet, ServerAndCloudReportsInOrderWithTheirRequests) {
    Json fromSeed = reportSeed(false, "SRC", true);
    fromSeed["contextPath"] = "/jira";
    // The scheme lists 99, which matches no priority the report names, so it prints with an empty
    // name as " - 99". Priorities 2, 4 and 5 stay out of the Server list.
    fromSeed["priorityScheme"] = {{"id", "10100"}, {"optionIds", {"1", "3", "99"}}};
    Json toSeed = reportSeed(true, "TGT", false);
    // A second assignable user, listed under Usernames after the sync user.
    toSeed["users"].push_back({{"accountId", "acc-dana"}, {"displayName", "Dana Lee"}});
    ReportRun run(fromSeed, false, toSeed, true);
    ASSERT_TRUE(run.from && run.to);

    const testing::RunResult result = run.Run();
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    // The Server report covers issue types, epic fields, the scheme's priorities and statuses. It
    // then gives a workflow link and transitions read from issues instead of a workflow listing.
    Lines want = {" --- Config For FROM Server: 127.0.0.1", "Project: SRC", "", "Issue Types"};
    append(want, issueTypes());
    append(want,
           {"",
            "Epic Custom Fields",
            "Epic Name - customfield_10011",
            "Epic Link - customfield_10014",
            "",
            "Project Priorities",
            "Highest - 1",
            "Medium - 3",
            " - 99",
            "",
            "Project Statuses per Issue Type"});
    append(want, statusesPerType());
    append(want,
           {"",
            "Transitions",
            "Please go to the link below to view your workflow and click on edit (pencil icon) to "
            "view the transition ID's",
            run.from->BaseURL() + "/plugins/servlet/project-config/SRC/workflows",
            "",
            "Transitions read from the project's issues",
            "SRC has no issue to read transitions from",
            "",
            "Custom Fields",
            std::string("Epic Link - customfield_10014 - ") + kEpicLink,
            std::string("Epic Name - customfield_10011 - ") + kEpicLabel,
            "",
            " --- End Config For FROM Server",
            "",
            " --- Config For TO Cloud Server: 127.0.0.1",
            "Project: TGT",
            "",
            "Issue Types"});
    append(want, issueTypes());
    // The Cloud report lists every priority, then the workflow scheme, transitions with their ids
    // and statuses, and usernames.
    append(want,
           {"",
            "Epic Custom Fields",
            "Epic Name - customfield_10011",
            "Epic Link - customfield_10014",
            "",
            "Project Priorities",
            "Highest - 1",
            "High - 2",
            "Medium - 3",
            "Low - 4",
            "Lowest - 5",
            "",
            "Project Statuses per Issue Type"});
    append(want, statusesPerType());
    append(want,
           {"",
            "Workflow Schemes",
            "Scheme: jira-sim workflow scheme",
            "defaultWorkflow: jira-sim workflow",
            "",
            "Workflow Transitions",
            "jira-sim workflow",
            "Transitions",
            "Create",
            "- ID - 1",
            "- FROM [any]",
            "- TO [1]",
            "Start",
            "- ID - 11",
            "- FROM [1]",
            "- TO [3]",
            "Finish",
            "- ID - 31",
            "- FROM [any]",
            "- TO [10000]",
            "",
            "Usernames",
            "Sync Robot - acc-sync",
            "Dana Lee - acc-dana",
            "",
            "Custom Fields",
            std::string("Epic Name - customfield_10011 - ") + kEpicLabel,
            std::string("Epic Link - customfield_10014 - ") + kEpicLink,
            ""});
    EXPECT_EQ(reportLines(result.OutLines()), want);
    EXPECT_EQ(reportLines(fileLines(run.runner.Work())), want) << "the per-run log holds the same";

    // Server requests use api/2 and read createmeta once per issue type. The transition search is
    // URL-encoded: jql is "project = <project id>", paged from 0 by 100.
    EXPECT_EQ(requests(*run.from, "/jira"),
              (Lines{"GET /rest/api/2/project/SRC",
                     "GET /rest/api/2/issue/createmeta/SRC/issuetypes",
                     "GET /rest/api/2/issue/createmeta/SRC/issuetypes/10000",
                     "GET /rest/api/2/issue/createmeta/SRC/issuetypes/10001",
                     "GET /rest/api/2/issue/createmeta/SRC/issuetypes/10002",
                     "GET /rest/api/2/issue/createmeta/SRC/issuetypes/10003",
                     "GET /rest/api/2/issue/createmeta/SRC/issuetypes/10004",
                     "GET /rest/api/2/field",
                     "GET /rest/api/2/project/SRC/priorityscheme",
                     "GET /rest/api/2/priority",
                     "GET /rest/api/2/project/SRC/statuses",
                     "GET /rest/api/2/search?fields=issuetype%2Cstatus&jql=project+%3D+"
                         + run.from->Dump()["projects"][0]["id"].get<std::string>()
                         + "&maxResults=100&startAt=0",
                     "GET /rest/servicedeskapi/servicedesk?limit=50&start=0"}));
    const std::string projectID = run.to->Dump()["projects"][0]["id"];
    // Cloud uses api/3: one createmeta with expanded fields, then paged priority and status
    // searches. It then reads the workflow scheme and the workflow it names.
    EXPECT_EQ(
        requests(*run.to, ""),
        (Lines{"GET /rest/api/3/project/TGT",
               "GET /rest/api/3/issue/createmeta?expand=projects.issuetypes.fields&projectKeys=TGT",
               "GET /rest/api/3/field",
               "GET /rest/api/3/priority/search?maxResults=500&startAt=0",
               "GET /rest/api/3/statuses/search?expand=usages&maxResults=200&projectId="
                   + projectID,
               "GET /rest/api/3/workflowscheme/project?projectId=" + projectID,
               "GET /rest/api/3/workflow/search?expand=transitions%2Cprojects&maxResults=200"
               "&workflowName=jira-sim+workflow",
               "GET /rest/api/3/user/assignable/multiProjectSearch?projectKeys=TGT",
               "GET /rest/api/3/myself",
               "GET /rest/servicedeskapi/servicedesk?limit=50&start=0"}));
}

TEST(ConfigGet, CloudSitesOverHttpsTrustedThroughCaFile) {
    // Both sites are Cloud over https, trusted only through the caFile setting.
    ReportRun run(reportSeed(true, "SRC", false), true, reportSeed(true, "TGT", true), true);
    ASSERT_TRUE(run.from && run.to);
    const testing::RunResult result = run.Run(true);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const Lines lines = reportLines(result.OutLines());
    for (const char* side : {"FROM", "TO"}) {
        const std::string heading =
            std::string(" --- Config For ") + side + " Cloud Server: 127.0.0.1";
        // Each side's heading appears once, and both reports list the Epic Name field.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), heading), 1) << heading;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Epic Name - customfield_10011"), 2);
}

TEST(ConfigGet, TeamManagedCloudProjectAndAUserWithoutAccessToThePriorityScheme) {
    Json fromSeed = reportSeed(true, "SRC", false);
    // A next-gen Cloud source, and a Server target whose first seeded user is not an
    // administrator.
    fromSeed["projects"][0]["style"] = "next-gen";
    Json toSeed = reportSeed(false, "TGT", false);
    toSeed["users"][0]["administrator"] = false;
    ReportRun run(fromSeed, true, toSeed, false);
    ASSERT_TRUE(run.from && run.to);

    const testing::RunResult result = run.Run();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const Lines lines = reportLines(result.OutLines());

    // Without a workflow scheme, the transitions are read from the project's issues (it has
    // none here) and the report goes on.
    Lines wantCloudEnd = statusesPerType();
    append(wantCloudEnd,
           {"",
            "SRC is a next-gen project. Getting workflow transitions is not yet supported for "
            "next-gen projects.",
            "No workflow scheme was found for project (SRC)",
            "",
            "Transitions read from the project's issues",
            "SRC has no issue to read transitions from",
            "",
            "Usernames"});
    auto end = std::search(lines.begin(), lines.end(), wantCloudEnd.begin(), wantCloudEnd.end());
    EXPECT_NE(end, lines.end()) << ::testing::PrintToString(lines);
    // No workflow scheme request is sent; a single search/jql call reads the transitions from
    // issues.
    EXPECT_TRUE(run.from->Journal("GET", "/workflowscheme/").empty());
    EXPECT_EQ(run.from->Journal("GET", "/search/jql").size(), 1u);

    // Without access to the scheme, every priority of the site, without a heading.
    const Lines wantPriorities = {"",
                                  "User provided for Mirrant does not have access to Project "
                                  "Priority Scheme.",
                                  "*Only priorities that this user can see will be shown and may "
                                  "not be project specific.",
                                  "Highest - 1",
                                  "High - 2",
                                  "Medium - 3",
                                  "Low - 4",
                                  "Lowest - 5",
                                  "",
                                  "Project Statuses per Issue Type"};
    auto priorities =
        std::search(lines.begin(), lines.end(), wantPriorities.begin(), wantPriorities.end());
    ASSERT_NE(priorities, lines.end()) << ::testing::PrintToString(lines);
    // The scheme error stands on the line just before the notice and carries the site's 403 text.
    const std::string& denied = *(priorities - 1);
    EXPECT_TRUE(denied.starts_with("getting project priority scheme: problem retrieving priority "
                                   "scheme : request failed with status code 403."))
        << denied;
    EXPECT_NE(denied.find("You do not have permission"), std::string::npos) << denied;
    // Under a 403 the Server report lists every priority without the heading, so only the Cloud
    // report has it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Project Priorities"), 1)
        << "only the Cloud report has the heading";
}

TEST(ConfigGet, AProjectWithoutAnEpicTypeOrEpicFieldsIsReportedAndSaysSo) {
    Json toSeed = reportSeed(true, "TGT", false);
    // The target has no fields and only Task and Bug, so it has no epic type and no epic fields.
    toSeed["fields"] = Json::array();
    toSeed["projects"][0]["issueTypes"] = {"Task", "Bug"};
    ReportRun run(reportSeed(false, "SRC", false), false, toSeed, true);
    ASSERT_TRUE(run.from && run.to);

    const testing::RunResult result = run.Run();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const Lines lines = reportLines(result.OutLines());
    const Lines want = {"Issue Types",
                        "Task - 10002",
                        "Bug - 10004",
                        "",
                        "Epic Custom Fields",
                        "No Epic Name or Epic Link field on this site (epics are linked through "
                        "the parent field)",
                        "",
                        "Project Priorities"};
    EXPECT_NE(std::search(lines.begin(), lines.end(), want.begin(), want.end()), lines.end())
        << ::testing::PrintToString(lines);
    // The final blank line shows that the TO report reached its last section.
    EXPECT_EQ(lines.back(), "") << "the TO report goes to its end";
}

TEST(ConfigGet, ACloudSiteIsReachedByTheSchemeItIsConfiguredWith) {
    // With cloudTLS off, the Cloud target is served over plain http, and config get still reaches
    // it and heads its report Cloud.
    ReportRun run(
        reportSeed(false, "SRC", false), false, reportSeed(true, "TGT", false), true, false);
    ASSERT_TRUE(run.from && run.to);
    const testing::RunResult result = run.Run();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const Lines lines = reportLines(result.OutLines());
    EXPECT_NE(std::find(lines.begin(), lines.end(), " --- Config For TO Cloud Server: 127.0.0.1"),
              lines.end());
    EXPECT_FALSE(run.to->Journal().empty());
}

} // namespace
} // namespace quorvex::pushtest
