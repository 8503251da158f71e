#include "config/known_keys.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorvex::config {
namespace {

Settings parse(const std::string& yaml) {
    auto settings = Settings::Parse(yaml, [](std::string_view) { return std::nullopt; });
    EXPECT_TRUE(settings) << settings.error().text();
    return settings ? *settings : Settings();
}

TEST(UnknownKeys, NamedWithTheNearestKnownKeyOfTheirLevel) {
    struct Case {
        const char* name;
        std::string yaml;
        std::vector<std::string> want;
    };

    const Case cases[] = {
        {"a misspelt option, in the file's spelling",
         "serverFrom:\n  host: h\n  syncComent: disabled\n",
         {"unknown key serverFrom.syncComent (did you mean serverFrom.syncComments?)"}},
        {"known keys in any case, user keys and path sections",
         "ServerFrom:\n  SyncComments: disabled\n  issueTypes: {Anything: '1'}\n"
         "  customFieldMapping:\n    mapping: {customfield_1: customfield_2}\n"
         "    mappingWithDefaultValue: {customfield_3: 7}\n"
         "  prioritiesFieldMapping: {fieldTo: priority, mapping: {'1': '2'}}\n"
         "serverTo:\n  userFieldMapping:\n    assignee: {fieldTo: assignee, userMapping: {jo: x}}\n"
         "logs: {directory: /tmp}\nsyslogendpoint: 127.0.0.1:5140\n",
         {}},
        {"nothing near: no guess; nothing below an unknown key is looked at",
         "hots: h\nserverTo:\n  colour: {shade: red}\n",
         {"unknown key hots", "unknown key serverTo.colour"}},
        {"inside a mapping of the user's keys, and inside a list",
         "syncSettings:\n  workflowStatus:\n    mappings:\n      workflows:\n        Software:\n"
         "          sourceToTraget: {}\n"
         "serverFrom:\n  otherSystemFieldMapping:\n    mappingWithDefaultValue:\n"
         "      components:\n        - nme: Imported\n"
         "  userFieldMapping:\n    asignee: {fieldTo: assignee}\n",
         {"unknown key syncSettings.workflowStatus.mappings.workflows.Software.sourceToTraget "
          "(did you mean syncSettings.workflowStatus.mappings.workflows.Software.sourceToTarget?)",
          "unknown key serverFrom.otherSystemFieldMapping.mappingWithDefaultValue.components[0]."
          "nme (did you mean serverFrom.otherSystemFieldMapping.mappingWithDefaultValue."
          "components[0].name?)",
          "unknown key serverFrom.userFieldMapping.asignee (did you mean "
          "serverFrom.userFieldMapping.assignee?)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnknownKeys(parse(c.yaml)), c.want);
    }
}

TEST(UnknownKeys, TheSampleConfigurationHoldsOnlyKnownKeysOfTheRightKind) {
    std::ifstream in(QUORVEX_SOURCE_DIR "/examples/quorvex.yaml");
    std::ostringstream text;
    text << in.rdbuf();
    const Settings sample = parse(text.str());
    EXPECT_TRUE(UnknownKeys(sample).empty()) << ::testing::PrintToString(UnknownKeys(sample));
    EXPECT_TRUE(WrongKindsByPath(sample).empty())
        << ::testing::PrintToString(WrongKindsByPath(sample));
}

TEST(WrongKindsByPath, NamesTheSectionsReadByPathThatHoldAnotherKind) {
    const Settings settings =
        parse("serverFrom:\n  customFieldMapping:\n    mapping: [customfield_1]\n"
              "    mappingWithDefaultValue: {customfield_2: [a]}\n"
              "  prioritiesFieldMapping:\n    mapping: {'1': {id: '2'}, '3': 4, '5': '6'}\n"
              "  port: 'not checked here: the decoder reports record fields'\n"
              "serverTo:\n  userFieldMapping:\n    reporter: {userMapping: jo}\n");
    EXPECT_EQ(WrongKindsByPath(settings),
              (std::vector<std::string>{
                  "serverFrom.customFieldMapping.mapping holds a list; it must be a mapping",
                  "serverFrom.customFieldMapping.mappingWithDefaultValue.customfield_2 holds a "
                  "list; it must be a text or a whole number",
                  "serverFrom.prioritiesFieldMapping.mapping.1 holds a mapping; it must be a text "
                  "or a whole number",
                  "serverTo.userFieldMapping.reporter.userMapping holds a text; it must be a "
                  "mapping"}));
}

} // namespace
} // namespace quorvex::config
