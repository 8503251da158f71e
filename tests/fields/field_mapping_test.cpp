/*
 * Tests how a user identifier is chosen for each server kind, how people fields are written into
 * an outgoing payload, and how epic information is read from a source issue. Each test builds its
 * configuration from YAML through LoadedConfig and its source issue through issueWith. It records
 * log output with a ScopedCapture, and the messages are compared in order. applyPeopleFields
 * writes into payload["fields"]. It uses userFieldMapping when mapping is enabled and has entries.
 * When the mapping is empty or disabled, it falls back to the syncPeopleFields switches.
 */
#include "config/config.hpp"
#include "fields/field_mapping.hpp"
#include "log/logger.hpp"
#include "support/loaded_config.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex::fields {
namespace {

using quorvex::testing::LoadedConfig;

// The user has a Name and an email derived from it but no AccountID, so any cloud-side identifier
// lookup for it fails.
jira::User serverUser(const std::string& name) {
    jira::User user;
    user.Name = name;
    user.EmailAddress = name + "@example.com";
    return user;
}

// Fields is emplaced so that assignee and reporter can be set; nullopt stands for a source issue
// with no such person.
jira::Issue issueWith(std::optional<jira::User> assignee, std::optional<jira::User> reporter) {
    jira::Issue issue;
    issue.Key = "SRC-1";
    issue.Fields.emplace();
    issue.Fields->Assignee = std::move(assignee);
    issue.Fields->Reporter = std::move(reporter);
    return issue;
}

// A non-cloud server identifies users by Name and a cloud server by AccountID. An empty AccountID
// on a cloud server is an error, and its text names the email, the host and the isCloud flag.
TEST(GetUserIdentifierValue, ByTheSiteKind) {
    jira::User user;
    user.Name = "jdoe";
    user.AccountID = "557058:abc";
    user.EmailAddress = "jdoe@example.com";
    config::Server server;
    server.host = "jira.example.com";
    EXPECT_EQ(GetUserIdentifierValue(server, user).value(), "jdoe");
    server.isCloud = true;
    EXPECT_EQ(GetUserIdentifierValue(server, user).value(), "557058:abc");
    user.AccountID.clear();
    auto failed = GetUserIdentifierValue(server, user);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(),
              "cannot get user identifier value for user (jdoe@example.com) check your server "
              "(jira.example.com) isCloud (true).");
}

// Only the target's isCloud changes with the argument. Mapping keys are source user names and
// values are target identifiers. The reporter goes to a custom field and the assignee to assignee.
std::string userMappingYaml(bool cloudTarget) {
    return std::string(R"(serverFrom:
  host: from.example.com
serverTo:
  host: to.example.com
  isCloud: )")
           + (cloudTarget ? "true" : "false") + R"(
  userMappingEnabled: true
  userFieldMapping:
    reporter:
      fieldTo: customfield_10200
      userMapping:
        alice: "acc-alice"
    assignee:
      fieldTo: assignee
      userMapping:
        Bob: "acc-bob"
)";
}

TEST(ApplyPeopleFields, MappedUsersAsTargetReferences) {
    struct Case {
        const char* name;
        bool cloudTarget;
        Json wantFields;
        std::vector<std::string> wantMessages;
    };

    // A server target gets {"name": id} and a cloud target gets {"id": id}. The log prints each
    // reference in map[key:value] form.
    const std::vector<Case> cases = {
        {"server target",
         false,
         Json{{"assignee", {{"name", "acc-bob"}}}, {"customfield_10200", {{"name", "acc-alice"}}}},
         {"info: user mapping assignee - map[name:acc-bob]",
          "info: user mapping customfield_10200 - map[name:acc-alice]"}},
        {"cloud target",
         true,
         Json{{"assignee", {{"id", "acc-bob"}}}, {"customfield_10200", {{"id", "acc-alice"}}}},
         {"info: user mapping assignee - map[id:acc-bob]",
          "info: user mapping customfield_10200 - map[id:acc-alice]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded(userMappingYaml(c.cloudTarget));
        // The user key Bob is folded to lower case when the file is read, and so is the
        // looked-up identifier.
        const auto source = issueWith(serverUser("BOB"), serverUser("alice"));
        // The existing assignee "old" is expected to be replaced by the mapped reference.
        Json payload{{"fields", {{"assignee", {{"name", "old"}}}}}};
        log::ScopedCapture capture;
        // The last argument is the new-issue flag, the same flag that FallbackCase carries as
        // newIssue.
        applyPeopleFields(loaded.conf, loaded.settings, source, payload, true);
        EXPECT_EQ(payload["fields"], c.wantFields);
        EXPECT_EQ(capture.Messages(), c.wantMessages);
    }
}

// syncPeopleFields is switched on here, but because mapping is enabled and the source has no
// assignee, nothing is written and no fallback happens. The reporter has no mapping entry, so it
// is not written either.
TEST(ApplyPeopleFields, UnassignedSourceYieldsEmptyMappingAndNoFallback) {
    LoadedConfig loaded(R"(serverFrom:
  syncPeopleFields:
    assignee: true
    reporter: true
serverTo:
  userMappingEnabled: true
  userFieldMapping:
    assignee:
      fieldTo: assignee
      userMapping:
        bob: acc-bob
)");
    const auto source = issueWith(std::nullopt, serverUser("alice"));
    Json payload{{"fields", Json::object()}};
    log::ScopedCapture capture;
    applyPeopleFields(loaded.conf, loaded.settings, source, payload, true);
    EXPECT_EQ(payload["fields"], Json::object());
    EXPECT_EQ(capture.Messages(),
              std::vector<std::string>{
                  "info: user mapping cannot sync assignee. assignee from source is not set"});
}

// carol has no mapping entry, so only the assignee is skipped while the reporter is still mapped.
// Two messages are logged, and only the first is checked.
TEST(ApplyPeopleFields, MissingUserSkipsOnlyThatEntry) {
    LoadedConfig loaded(userMappingYaml(false));
    const auto source = issueWith(serverUser("carol"), serverUser("alice"));
    Json payload{{"fields", Json::object()}};
    log::ScopedCapture capture;
    applyPeopleFields(loaded.conf, loaded.settings, source, payload, false);
    EXPECT_EQ(payload["fields"], (Json{{"customfield_10200", {{"name", "acc-alice"}}}}));
    const auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0],
              "mapped value not found for the mapping "
              "'serverTo.userFieldMapping.assignee.userMapping.carol'. check the configuration "
              "userFieldMapping");
}

// newIssue is passed through to applyPeopleFields. In these cases the fallback notice is expected
// only when it is true.
struct FallbackCase {
    const char* name;
    const char* yaml;
    bool newIssue;
    std::optional<jira::User> assignee;
    std::optional<jira::User> reporter;
    Json wantFields;
    std::vector<std::string> wantMessages;
};

TEST(ApplyPeopleFields, FallbackCopiesAssigneeAndReporter) {
    jira::User cloudUser;
    cloudUser.AccountID = "acc-1";
    const std::string fallbackLine = "userFieldMapping is empty. this will try to use the "
                                     "syncPeopleFields config will be used as fallback if it is "
                                     "enabled";
    // Each case shows one fallback behaviour. An unassigned source writes "-1" as the target
    // reference. A cloud source's account id is sent as the name to a server target. A missing
    // reporter and switched-off syncing write nothing. Enabled but empty mapping logs an error and
    // then falls back. A server-style user under a cloud source fails the identifier lookup and
    // leaves the field out.
    const std::vector<FallbackCase> cases = {
        {"unassigned to server",
         "serverFrom:\n  syncPeopleFields:\n    assignee: true\n",
         true,
         std::nullopt,
         std::nullopt,
         Json{{"assignee", {{"name", "-1"}}}},
         {fallbackLine}},
        {"unassigned to cloud",
         "serverFrom:\n  syncPeopleFields:\n    assignee: true\nserverTo:\n  isCloud: true\n",
         false,
         std::nullopt,
         std::nullopt,
         Json{{"assignee", {{"id", "-1"}}}},
         {}},
        {"cloud source to server target",
         "serverFrom:\n  isCloud: true\n  syncPeopleFields:\n    assignee: true\n    reporter: "
         "true\n",
         false,
         cloudUser,
         cloudUser,
         Json{{"assignee", {{"name", "acc-1"}}}, {"reporter", {{"name", "acc-1"}}}},
         {}},
        {"no reporter writes none",
         "serverFrom:\n  syncPeopleFields:\n    reporter: true\n",
         false,
         serverUser("a"),
         std::nullopt,
         Json::object(),
         {}},
        {"switches off",
         "serverFrom:\n  host: a\n",
         false,
         serverUser("a"),
         serverUser("b"),
         Json::object(),
         {}},
        {"mapping enabled but empty",
         "serverFrom:\n  syncPeopleFields:\n    reporter: true\nserverTo:\n  userMappingEnabled: "
         "true\n",
         true,
         std::nullopt,
         serverUser("b"),
         Json{{"reporter", {{"name", "b"}}}},
         {"error getting user field mapping: user field mapping is empty", fallbackLine}},
        {"identifier missing leaves the field",
         "serverFrom:\n  isCloud: true\n  host: from.example.com\n  syncPeopleFields:\n    "
         "assignee: true\n",
         false,
         serverUser("a"),
         std::nullopt,
         Json::object(),
         {"cannot get user identifier value for user (a@example.com) check your server "
          "(from.example.com) isCloud (true)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded(c.yaml);
        const auto source = issueWith(c.assignee, c.reporter);
        Json payload{{"fields", Json::object()}};
        log::ScopedCapture capture;
        applyPeopleFields(loaded.conf, loaded.settings, source, payload, c.newIssue);
        EXPECT_EQ(payload["fields"], c.wantFields);
        EXPECT_EQ(capture.Messages(), c.wantMessages);
    }
}

// For a cloud source, only the exact type name "Epic" makes the issue an epic, so "epic" gives
// nothing; the epic name is then the issue key, and the link is the parent's key. For a server
// source, both come from the configured custom field ids, and a value that is not text yields an
// empty string. Sub-tasks get neither, even with a parent and a link value.
TEST(EpicService, EpicRelationsBySourceKind) {
    struct Case {
        const char* name;
        const char* yaml;
        const char* typeName;
        bool subtask;
        std::optional<std::string> parent;
        jira::CustomFields customFields;
        std::string wantName;
        std::string wantLink;
    };

    // The server configuration names which custom field ids hold the epic name and the epic link.
    const char* server =
        "serverFrom:\n  customFields:\n    epicName: customfield_1\n    epicLink: customfield_2\n";
    const char* cloud = "serverFrom:\n  isCloud: true\n";
    const std::vector<Case> cases = {
        {"cloud epic", cloud, "Epic", false, std::nullopt, {}, "SRC-1", ""},
        {"cloud epic in lower case", cloud, "epic", false, std::nullopt, {}, "", ""},
        {"cloud story under epic", cloud, "Story", false, "SRC-9", {}, "", "SRC-9"},
        {"server epic", server, "Epic", false, std::nullopt, {{"customfield_1", "Big"}}, "Big", ""},
        {"server story",
         server,
         "Story",
         false,
         std::nullopt,
         {{"customfield_2", "SRC-9"}},
         "",
         "SRC-9"},
        {"server value not text",
         server,
         "Story",
         false,
         std::nullopt,
         {{"customfield_2", 5}},
         "",
         ""},
        {"sub-task never has epic information",
         server,
         "Sub-task",
         true,
         "SRC-3",
         {{"customfield_2", "SRC-9"}},
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded(c.yaml);
        jira::Issue issue;
        issue.Key = "SRC-1";
        issue.Fields.emplace();
        issue.Fields->Type.Name = c.typeName;
        issue.Fields->Type.Subtask = c.subtask;
        // A parent is attached only when the case gives one, since the cloud link is taken from
        // the parent's key.
        if (c.parent) {
            issue.Fields->Parent.emplace();
            issue.Fields->Parent->Key = *c.parent;
        }
        // A new EpicService is built from each case's own configuration, so the cloud and server
        // settings never mix.
        const EpicInfo info = EpicService(loaded.conf).GetEpicInfo(issue, c.customFields);
        EXPECT_EQ(info.EpicName, c.wantName);
        EXPECT_EQ(info.EpicLink, c.wantLink);
    }
}

} // namespace
} // namespace quorvex::fields
