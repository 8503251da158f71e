#include "config/config.hpp"
#include "config/yaml_guard.hpp"
#include "core/text.hpp"
#include "log/logger.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace quorvex::config {
namespace {

EnvLookup fakeEnv(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end() || it->second.empty()) {
            return std::nullopt;
        }
        return it->second;
    };
}

struct TempFile {
    TempFile() {
        char name[] = "/tmp/quorvex-config-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path = name;
    }

    ~TempFile() { std::remove(path.c_str()); }

    std::string path;
};

Config load(const std::string& yaml, std::map<std::string, std::string> env = {}) {
    auto settings = Settings::Parse(yaml, fakeEnv(std::move(env)));
    EXPECT_TRUE(settings) << settings.error().text();
    Config cfg;
    auto st = LoadConfig(cfg, *settings);
    EXPECT_TRUE(st) << st.error().text();
    return cfg;
}

TEST(LoadConfig, DecodesLenientlyUnderYAML11Rules) {
    struct Case {
        std::string name;
        std::string yaml;
        std::map<std::string, std::string> env;
        std::function<void(const Config&)> check;
    };

    const Case cases[] = {
        {"keys match without regard to case",
         "ServerFrom:\n  HOST: a.example\nserverto:\n  host: b.example\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.serverFrom.host, "a.example");
             EXPECT_EQ(c.serverTo.host, "b.example");
         }},
        {"yes and on are booleans",
         "serverFrom:\n  isCloud: yes\n  syncPriorities: on\n  syncCustomFields: Off\n",
         {},
         [](const Config& c) {
             EXPECT_TRUE(c.serverFrom.isCloud);
             EXPECT_TRUE(c.serverFrom.syncPriorities);
             EXPECT_FALSE(c.serverFrom.syncCustomFields);
         }},
        {"sync directions keep the file's type",
         "serverFrom:\n  syncComments: yes\n  syncAttachments: \"true\"\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.serverFrom.syncComments, Json(true));
             EXPECT_EQ(c.serverFrom.syncAttachments, Json("true"));
             EXPECT_EQ(SyncModeOf(c.serverFrom.syncComments), SyncMode::TwoWay);
             EXPECT_EQ(SyncModeOf(c.serverFrom.syncAttachments), SyncMode::Unknown);
         }},
        {"quoted numbers and flags convert",
         "serverFrom:\n  port: \"8443\"\n  isCloud: \"1\"\n  attachmentTimeoutMinutes: 0x10\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.serverFrom.port, 8443);
             EXPECT_TRUE(c.serverFrom.isCloud);
             EXPECT_EQ(c.serverFrom.attachmentTimeoutMinutes, 16);
         }},
        {"texts take numbers and booleans",
         "serverFrom:\n  projectkey: 123\n  auth:\n    username: true\nbookmark:\n  startAt: 50\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.serverFrom.projectkey, "123");
             EXPECT_EQ(c.serverFrom.auth.username, "1");
             EXPECT_EQ(c.bookmark.startAt, "50");
         }},
        {"user keys fold, values keep their case",
         "serverFrom:\n  issueTypes:\n    Story: AbC\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.serverFrom.issueTypes,
                       (std::map<std::string, std::string>{{"story", "AbC"}}));
         }},
        {"a single value is a one-element list, an empty list an empty mapping",
         "syncSettings:\n  workflowStatus:\n    mappings:\n      workflows:\n        wf:\n"
         "          issueTypes: Bug\n          sourceToTarget: []\n",
         {},
         [](const Config& c) {
             const auto& wf = c.syncSettings.workflowStatus.mappings.workflows.at("wf");
             EXPECT_EQ(wf.issueTypes, std::vector<std::string>{"Bug"});
             EXPECT_TRUE(wf.sourceToTarget.empty());
         }},
        {"transitions decode with their default",
         "syncSettings:\n  workflowStatus:\n    mappings:\n      workflows:\n        wf:\n"
         "          sourceToTarget:\n            '10001':\n              default: 31\n"
         "              transitions:\n                Default: 41\n",
         {},
         [](const Config& c) {
             const auto& t =
                 c.syncSettings.workflowStatus.mappings.workflows.at("wf").sourceToTarget.at(
                     "10001");
             EXPECT_EQ(t.default_, "31");
             EXPECT_EQ(t.transitions.at("default"), "41");
         }},
        {"workflows keep the order of the file",
         "syncSettings:\n  workflowStatus:\n    mappings:\n      workflows:\n"
         "        Zeta: {issueTypes: [Task]}\n        alpha: {issueTypes: [Task]}\n"
         "        mid: {\"issueTypes\": \"Bug\"}\n        beta: {issueTypes: Epic}\n",
         {},
         [](const Config& c) {
             std::vector<std::string> names;
             for (const auto& entry : c.syncSettings.workflowStatus.mappings.InFileOrder()) {
                 names.push_back(entry.first);
             }
             EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
         }},
        {"list items keep their keys as written",
         "serverFrom:\n  otherSystemFieldMapping:\n    mappingWithDefaultValue:\n      "
         "components:\n"
         "        - Name: Core\n          id: '7'\n",
         {},
         [](const Config& c) {
             const auto& comps =
                 c.serverFrom.otherSystemFieldMapping.mappingWithDefaultValue.components;
             ASSERT_EQ(comps.size(), 1u);
             EXPECT_EQ(comps[0].name, "Core");
             EXPECT_EQ(comps[0].id, "7");
         }},
        {"an environment variable named by the upper-case path overrides the file",
         "serverFrom:\n  host: file.example\n  port: 1\n",
         {{"SERVERFROM.HOST", "env.example"}, {"SERVERFROM.PORT", "8080"}},
         [](const Config& c) {
             EXPECT_EQ(c.serverFrom.host, "env.example");
             EXPECT_EQ(c.serverFrom.port, 8080);
         }},
        {"environment overrides only keys the file holds",
         "serverFrom:\n  host: file.example\n",
         {{"SERVERTO.HOST", "env.example"}},
         [](const Config& c) { EXPECT_EQ(c.serverTo.host, ""); }},
        {"null values and unknown keys leave fields empty",
         "pushJQL:\nunknownKey: 1\nserverFrom:\n  port: ~\n",
         {},
         [](const Config& c) {
             EXPECT_EQ(c.pushJQL, "");
             EXPECT_EQ(c.serverFrom.port, 0);
             EXPECT_TRUE(c.serverFrom.syncComments.is_null());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(load(c.yaml, c.env));
    }
}

TEST(LoadConfig, ListsEveryOffendingKeyPath) {
    auto settings = Settings::Parse(
        "serverFrom:\n  port: abc\n  isCloud: maybe\n  host: [a, b]\n  issueTypes:\n    a.b: 1\n"
        "serverTo:\n  auth: {password: [secret]}\n");
    ASSERT_TRUE(settings);
    Config cfg;
    auto st = LoadConfig(cfg, *settings);
    ASSERT_FALSE(st);
    const std::string& text = st.error().text();
    EXPECT_TRUE(
        text.starts_with("loadConfig unable to decode into config struct: 5 error(s) decoding:"))
        << text;
    for (const char* path : {"'serverFrom.port'",
                             "'serverFrom.isCloud'",
                             "'serverFrom.host'",
                             "'serverFrom.issueTypes[a]'",
                             "'serverTo.auth.password'"}) {
        EXPECT_NE(text.find(path), std::string::npos) << path << " in " << text;
    }
    EXPECT_EQ(text.find("secret"), std::string::npos) << "a credential was logged: " << text;
}

// A fractional number is cut to its integer; one beyond the integer range is an error, not a
// cast without a defined result.
TEST(LoadConfig, NumbersBeyondTheIntegerRangeAreRefused) {
    struct Case {
        const char* port;
        bool ok;
        std::int64_t want;
    };

    for (const Case& c : {Case{"443.9", true, 443},
                          Case{"-2.5", true, -2},
                          Case{"5.5e119", false, 0},
                          Case{"-1e300", false, 0},
                          Case{"9.3e18", false, 0}}) {
        SCOPED_TRACE(c.port);
        auto settings = Settings::Parse(std::string("serverFrom:\n  port: ") + c.port + "\n");
        ASSERT_TRUE(settings);
        Config cfg;
        auto st = LoadConfig(cfg, *settings);
        ASSERT_EQ(static_cast<bool>(st), c.ok) << (st ? "" : st.error().text());
        if (c.ok) {
            EXPECT_EQ(cfg.serverFrom.port, c.want);
        } else {
            EXPECT_NE(st.error().text().find("cannot parse 'serverFrom.port' as int"),
                      std::string::npos)
                << st.error().text();
        }
    }
}

TEST(Settings, SyntaxErrorsAreMarkedAsYAMLErrors) {
    auto bad = Settings::Parse("serverFrom:\n  host: a\n port: 1\n");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().Find<YAMLError>(), nullptr);
    auto notMapping = Settings::Parse("- a\n- b\n");
    ASSERT_FALSE(notMapping);
    EXPECT_NE(notMapping.error().Find<YAMLError>(), nullptr);
    auto missing = Settings::ReadFile("/nonexistent/.quorvex.yaml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().Find<YAMLError>(), nullptr);
    EXPECT_EQ(missing.error().text(), "open /nonexistent/.quorvex.yaml: No such file or directory");
}

TEST(Settings, RefusesAliasCyclesAndAliasBombsBeforeExpandingThem) {
    struct Case {
        const char* file; // in the fuzz corpus, where the fuzzer keeps trying variants
        const char* error;
    };

    const Case cases[] = {
        {"alias-cycle-list.yaml",
         "line 1, column 8: the alias *x stands inside the node it names (an alias cycle)"},
        {"alias-cycle-map.yaml",
         "line 3, column 6: the alias *a stands inside the node it names (an alias cycle)"},
        {"alias-bomb.yaml",
         "line 6, column 11: the document takes more than 8 MiB when its aliases are resolved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto s =
            Settings::ReadFile(std::string(QUORVEX_SOURCE_DIR) + "/fuzz/corpus/config/" + c.file);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().text(), c.error);
        EXPECT_EQ(s.error().Find<YAMLError>(), nullptr);
    }

    // Each alias of a chain holds the whole chain before it: the expanded size grows with
    // the square of its length.
    std::string chain = "a0: &a0 [x]\n";
    for (int i = 1; i <= 1000; ++i) {
        chain += Sprintf("a%d: &a%d [*a%d]\n", i, i, i - 1);
    }
    auto deep = Settings::Parse(chain);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().text(),
              "line 510, column 14: the document takes more than 8 MiB when its aliases are "
              "resolved");
}

TEST(Settings, ExpandsAliasesThatStayWithinBounds) {
    auto s = Settings::Parse("common: &auth\n"
                             "  username: sync\n"
                             "serverFrom:\n"
                             "  auth: *auth\n"
                             "serverTo:\n"
                             "  auth: *auth\n");
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->GetString("serverTo.auth.username"), "sync");
    EXPECT_EQ(s->GetString("serverFrom.auth.username"), "sync");
}

TEST(Settings, RefusesFilesLargerThanAnyConfiguration) {
    TempFile big;
    {
        std::ofstream out(big.path);
        std::string line(1023, '#');
        for (size_t i = 0; i <= kMaxDocumentBytes / 1024; ++i) {
            out << line << '\n';
        }
    }
    auto s = Settings::ReadFile(big.path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "read " + big.path + ": the file is larger than 8 MiB");
}

TEST(Settings, LooksUpByFoldedPathWithEnvironmentFirst) {
    auto s = Settings::Parse("serverFrom:\n"
                             "  customFieldMapping:\n"
                             "    mapping:\n"
                             "      IssueKey: customfield_10100\n"
                             "  prioritiesFieldMapping:\n"
                             "    mapping:\n"
                             "      '3': 10\n"
                             "  userFieldMapping:\n"
                             "    assignee:\n"
                             "      userMapping:\n"
                             "        john.doe: jd\n"
                             "logs:\n"
                             "  directory: logs\n"
                             "syslogendpoint: 5140\n"
                             "serverTo:\n"
                             "  isCloud: true\n",
                             fakeEnv({{"LOGS.DIRECTORY", "/var/log/q"}}));
    ASSERT_TRUE(s);

    struct Case {
        std::string path;
        std::string want;
    };

    const Case cases[] = {
        {"serverFrom.customFieldMapping.mapping.issuekey", "customfield_10100"},
        {"SERVERFROM.CUSTOMFIELDMAPPING.MAPPING.ISSUEKEY", "customfield_10100"},
        {"serverFrom.prioritiesFieldMapping.mapping.3", "10"},
        {"serverFrom.userFieldMapping.assignee.userMapping.john.doe", "jd"},
        {"logs.directory", "/var/log/q"},
        {"syslogendpoint", "5140"},
        {"serverTo.isCloud", "true"},
        {"pushJQL", ""},
        {"serverFrom.customFieldMapping", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(s->GetString(c.path), c.want);
    }
    EXPECT_FALSE(s->IsSet("pushJQL"));
    auto mapping = s->Get("serverFrom.prioritiesFieldMapping.mapping");
    ASSERT_TRUE(mapping);
    EXPECT_EQ(*mapping, (Json{{"3", 10}}));
}

TEST(MapIssueTypeConfig, JoinsOnSharedLabels) {
    log::ScopedCapture capture;
    auto got = MapIssueTypeConfig(
        {{"story", "101"}, {"Task", "102"}, {"epic", "_ignore_"}, {"bug", "103"}},
        {{"story", "201"}, {"task", "102"}, {"bug", ""}, {"extra", "9"}});
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"101", "201"}, {"102", "102"}}));
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"Type 'epic' will be ignored"});
}

TEST(SyncModeOf, ReadsEveryKindOfValue) {
    struct Case {
        Json value;
        SyncMode want;
    };

    const Case cases[] = {
        {true, SyncMode::TwoWay},
        {false, SyncMode::OneWay},
        {"two-way", SyncMode::TwoWay},
        {"one-way", SyncMode::OneWay},
        {"disabled", SyncMode::Disabled},
        {"Two-Way", SyncMode::Unknown},
        {nullptr, SyncMode::OneWay},
        {5, SyncMode::OneWay},
        {Json::array(), SyncMode::OneWay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(SyncModeOf(c.value), c.want);
    }
}

} // namespace
} // namespace quorvex::config
