// The custom field passes against two in-process jira-sim sites: conversions by type with
// their messages, system fields as text, and the defaults of a new issue.
#include "config/config.hpp"
#include "fields/custom_field_service.hpp"
#include "log/logger.hpp"
#include "support/field_sites.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quorvex::fields {
namespace {

using testing::FieldSites;
using testing::Json;
using testing::SiteOptions;
using testing::TypeKey;

// Seeds SRC-1 as a Task. Extra fields are merged after the key, so an extra object could override
// it; anything other than an object is ignored.
Json sourceTask(const Json& extra) {
    Json issue = {{"key", "SRC-1"}};
    if (extra.is_object()) {
        issue.update(extra);
    }
    return pushtest::SeedIssue("Task", "Source task", issue);
}

// Switches on custom field sync under serverFrom with the given source-to-target mapping.
Json mappingConfig(const Json& mapping) {
    return {{"serverFrom",
             {{"syncCustomFields", true}, {"customFieldMapping", {{"mapping", mapping}}}}}};
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// One conversion: the source field and its seeded value, the target field, the value expected in
// the payload (null when nothing is written), and the log lines expected in order.
struct ConversionCase {
    const char* name;
    std::string sourceField;
    Json sourceValue; // as seeded; null leaves the field empty
    std::string targetField;
    Json written; // null: nothing written
    std::vector<std::string> messages;
};

// The log line naming a source field, its value as shown, and its type key.
std::string valueLine(const std::string& field, const std::string& value, const std::string& type) {
    return field + " value - " + value + ". custom field type - " + TypeKey(type);
}

// The log line written when a converted value is placed in the target field, with the type it is
// treated as.
std::string mappingLine(const std::string& target, const std::string& as) {
    return "Mapping custom field value to " + target + ". custom field type - " + as;
}

// Each case seeds one custom field on SRC-1, maps it to one target field, and runs Sync on a
// new-issue payload. Select, multiselect, cascading select and long text are written only into
// text targets. A select into a select or a number target, and a plain text source, write nothing
// and log nothing.
TEST(CustomFieldService, ConvertsSourceValuesByType) {
    using namespace testing;
    const std::string longText(300, 'x');
    // Each é is two bytes, so 128 of them make 256 bytes, one more than the 255 limit. Cutting at
    // 255 would split a character, so the expected value keeps 127 (254 bytes).
    const std::string accents = repeat("\xc3\xa9", 128); // 256 bytes
    // An empty select logs two lines and writes nothing, but an empty multiselect still writes "".
    // A cascading select with no child writes only the parent. An empty textarea logs its value as
    // null and writes nothing.
    const ConversionCase cases[] = {
        {"select into a text field",
         kSelect,
         {{"id", "2"}, {"value", "High"}},
         kTargetText,
         "High",
         {valueLine(kSelect, "High", "select"), mappingLine(kTargetText, "textfield/textarea")}},
        {"select into a select field",
         kSelect,
         {{"id", "2"}, {"value", "High"}},
         kTargetSelect,
         nullptr,
         {}},
        {"select into a type not handled",
         kSelect,
         {{"id", "2"}, {"value", "High"}},
         kTargetNumber,
         nullptr,
         {}},
        {"empty select",
         kSelect,
         nullptr,
         kTargetText,
         nullptr,
         {"Root value cannot be converted to MarshalMap",
          "custom field value empty for - " + std::string(kSelect)}},
        {"multiselect",
         kMultiSelect,
         {{{"id", "3"}, {"value", "A"}}, {{"id", "4"}, {"value", "B"}}},
         kTargetArea,
         "A, B",
         {valueLine(kMultiSelect, "[A B]", "multiselect"),
          mappingLine(kTargetArea, "textfield/textarea")}},
        {"empty multiselect",
         kMultiSelect,
         nullptr,
         kTargetText,
         "",
         {valueLine(kMultiSelect, "[]", "multiselect"),
          mappingLine(kTargetText, "textfield/textarea")}},
        {"cascading select",
         kCascading,
         {{"id", "5"}, {"value", "EU"}, {"child", {{"id", "6"}, {"value", "DE"}}}},
         kTargetText,
         "EU - DE",
         {std::string(kCascading) + " parent value - EU. child value - DE. custom field type - "
              + TypeKey("cascadingselect"),
          mappingLine(kTargetText, "textfield/textarea")}},
        {"cascading select without child",
         kCascading,
         {{"id", "5"}, {"value", "EU"}},
         kTargetText,
         "EU",
         {"\"child\" is not set",
          std::string(kCascading) + " parent value - EU. child value - . custom field type - "
              + TypeKey("cascadingselect"),
          mappingLine(kTargetText, "textfield/textarea")}},
        {"long textarea into a text field",
         kTextArea,
         longText,
         kTargetText,
         std::string(255, 'x'),
         {valueLine(kTextArea, longText, "textarea"),
          std::string(kTextArea) + " value exceeds maximum length of 255 for custom field - "
              + TypeKey("textfield") + ". Truncating value to fit maximum limit.",
          mappingLine(kTargetText, "textarea")}},
        {"long textarea into a textarea",
         kTextArea,
         longText,
         kTargetArea,
         longText,
         {valueLine(kTextArea, longText, "textarea"), mappingLine(kTargetArea, "textarea")}},
        {"cut before a character that does not fit whole",
         kTextArea,
         accents,
         kTargetText,
         repeat("\xc3\xa9", 127),
         {valueLine(kTextArea, accents, "textarea"),
          std::string(kTextArea) + " value exceeds maximum length of 255 for custom field - "
              + TypeKey("textfield") + ". Truncating value to fit maximum limit.",
          mappingLine(kTargetText, "textarea")}},
        {"empty textarea",
         kTextArea,
         nullptr,
         kTargetText,
         nullptr,
         {valueLine(kTextArea, "null", "textarea")}},
        {"text field source", kTextField, "plain", kTargetText, nullptr, {}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json custom = Json::object();
        // A null value seeds nothing, so the field is absent on the source.
        if (!c.sourceValue.is_null()) {
            custom[c.sourceField] = c.sourceValue;
        }
        FieldSites sites({.sourceIssues = {sourceTask({{"customfields", custom}})},
                          .config = mappingConfig({{c.sourceField, c.targetField}})});
        const jira::Issue source = sites.Source("SRC-1");
        const jira::CustomFields values = sites.SourceCustomFields("SRC-1");
        Json payload = FieldSites::NewTaskPayload();
        // The empty target key together with Sync(true) takes the new-issue path, and the service
        // writes into payload in place.
        CustomFieldService service(values, source, "", payload, *sites.meta, sites.clock);
        log::ScopedCapture capture;
        ASSERT_TRUE(service.Sync(true).has_value());
        // value(..., Json()) gives null when the field was not written, which matches a null
        // expectation.
        EXPECT_EQ(payload["fields"].value(c.targetField, Json()), c.written);
        EXPECT_EQ(capture.Messages(), c.messages);
    }
}

TEST(CustomFieldService, EditReadsTheTargetEditMetaOnceForBothPasses) {
    using namespace testing;
    FieldSites sites(
        {.sourceIssues = {sourceTask({{"customfields", {{kSelect, {{"value", "Low"}}}}}})},
         .targetIssues = {pushtest::SeedIssue("Task", "Source task (SRC-1)", {{"key", "TGT-3"}})},
         .config = mappingConfig({{kSelect, kTargetText}, {"issuekey", kTargetText}})});
    const jira::Issue source = sites.Source("SRC-1");
    const jira::CustomFields values = sites.SourceCustomFields("SRC-1");
    Json payload = FieldSites::NewTaskPayload();
    payload["fields"].erase("project");
    CustomFieldService service(values, source, "TGT-3", payload, *sites.meta, sites.clock);
    // SyncFields(false) runs the value pass and then the issue key pass against TGT-3. The
    // journals show that each site's editmeta was requested only once across both passes.
    ASSERT_TRUE(service.SyncFields(false).has_value());
    // The issue key pass runs after the value pass and wins.
    EXPECT_EQ(payload["fields"][kTargetText], "SRC-1");
    EXPECT_EQ(sites.to().Journal("GET", "/editmeta").size(), 1u);
    EXPECT_EQ(sites.from().Journal("GET", "/editmeta").size(), 1u);
}

// key is written as in the mapping (case may differ), config is merged into serverFrom, and
// targetCloud makes the target a Cloud site.
struct SystemFieldCase {
    const char* name;
    std::string key;
    Json sourceExtra;
    std::string targetField;
    Json config; // merged into serverFrom
    bool targetCloud = false;
    Json written;
    std::vector<std::string> messages;
};

TEST(CustomFieldService, WritesSystemFieldsAsText) {
    using namespace testing;
    const std::string both = "textfield/textarea";
    auto mapped = [](const std::string& target, const std::string& as) {
        return "Mapping system field value to " + target + ". custom field type - " + as;
    };
    // created at 19:07 UTC, in the source's -0500 zone, is 14:07, shown as 2:07 PM. A Cloud target
    // gets the reporter's display name and a Server source gives the name. The key goes only into
    // a single-line field and becomes a wiki link when issueLinkURL is set. A value bound for an
    // unhandled target type is logged but not written.
    const SystemFieldCase cases[] = {
        {"created, in the source's zone",
         "created",
         {{"created", "2024-03-05T19:07:00.000+0000"}},
         kTargetText,
         Json::object(),
         false,
         "05/Mar/24 2:07 PM",
         {"system field created value - 05/Mar/24 2:07 PM.", mapped(kTargetText, both)}},
        {"due date",
         "duedate",
         {{"duedate", "2024-03-09"}},
         kTargetArea,
         Json::object(),
         false,
         "09/Mar/24",
         {"system field duedate value - 09/Mar/24.", mapped(kTargetArea, both)}},
        {"no due date",
         "duedate",
         Json::object(),
         kTargetText,
         Json::object(),
         false,
         nullptr,
         {"Due date is nil or zero; no value will be set."}},
        {"assignee of a Server source by name",
         "assignee",
         {{"assignee", "ann"}},
         kTargetText,
         Json::object(),
         false,
         "ann",
         {"system field assignee value - ann.", mapped(kTargetText, both)}},
        {"reporter for a Cloud target by display name",
         "reporter",
         {{"reporter", "ann"}},
         kTargetText,
         Json::object(),
         true,
         "Ann Lee",
         {"system field reporter value - Ann Lee.", mapped(kTargetText, both)}},
        {"key written in any case",
         "IssueKey",
         Json::object(),
         kTargetText,
         Json::object(),
         false,
         "SRC-1",
         {"system field issuekey value - SRC-1.", mapped(kTargetText, "textfield")}},
        {"key as wiki link",
         "issuekey",
         Json::object(),
         kTargetText,
         {{"issueLinkURL", "http://src.example"}},
         false,
         "[SRC-1|http://src.example/browse/SRC-1]",
         {"system field issuekey value - [SRC-1|http://src.example/browse/SRC-1].",
          mapped(kTargetText, "textfield")}},
        {"key into a textarea",
         "issuekey",
         Json::object(),
         kTargetArea,
         Json::object(),
         false,
         nullptr,
         {"system field issuekey value - SRC-1.",
          "custom field type - " + TypeKey("textarea")
              + " on target system is not supported for issuekey"}},
        {"created into a type not handled",
         "created",
         {{"created", "2024-03-05T19:07:00.000+0000"}},
         kTargetNumber,
         Json::object(),
         false,
         nullptr,
         {"system field created value - 05/Mar/24 2:07 PM."}},
    };
    for (const SystemFieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json config = mappingConfig({{c.key, c.targetField}});
        config["serverFrom"].update(c.config);
        // The source site's zone, -0500, is the zone the created time is shown in.
        FieldSites sites({.targetCloud = c.targetCloud,
                          .sourceIssues = {sourceTask(c.sourceExtra)},
                          .config = config,
                          .sourceSeed = {{"timeZone", "-0500"}}});
        const jira::Issue source = sites.Source("SRC-1");
        Json payload = FieldSites::NewTaskPayload();
        // No custom field values are passed; this pass reads its values from the source issue's
        // system fields.
        CustomFieldService service({}, source, "", payload, *sites.meta, sites.clock);
        log::ScopedCapture capture;
        ASSERT_TRUE(service.SyncSystemFields(true).has_value());
        EXPECT_EQ(payload["fields"].value(c.targetField, Json()), c.written);
        EXPECT_EQ(capture.Messages(), c.messages);
    }
}

// Because targets are looked up by the key custom field, mapping the key to a field the target
// lacks logs at fatal level and throws log::FatalExit rather than returning an error.
TEST(CustomFieldService, MissingIssueKeyFieldStopsTheRunWhenTargetsAreFoundByIt) {
    FieldSites sites(
        {.sourceIssues = {sourceTask({})},
         .config = {{"serverFrom",
                     {{"syncCustomFields", true},
                      {"customFieldMapping", {{"mapping", {{"issuekey", "customfield_99999"}}}}}}},
                    {"serverTo", {{"getIssueByIssuekeyCustomfield", true}}}}});
    const jira::Issue source = sites.Source("SRC-1");
    Json payload = FieldSites::NewTaskPayload();
    CustomFieldService service({}, source, "", payload, *sites.meta, sites.clock);
    log::ScopedCapture capture;
    EXPECT_THROW((void)service.SyncSystemFields(true), log::FatalExit);
    ASSERT_FALSE(capture.Entries().empty());
    EXPECT_EQ(capture.Entries().back()["level"], "fatal");
    EXPECT_EQ(capture.Messages().back(),
              "Can not set Issuekey customfield 'customfield_99999' on target project");
}

// The process's zone for the length of a test.
class LocalZone {
public:
    // Saves any existing TZ, sets the new one, and calls tzset so local-time conversions use it at
    // once; the destructor puts TZ back, or unsets it, and calls tzset again.
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }

    ~LocalZone() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(CustomFieldService, DefaultsOfANewIssue) {
    using namespace testing;
    // In a POSIX TZ string the sign is inverted, so "-1:30" means ninety minutes east of UTC and
    // local times carry +0130.
    LocalZone zone("<+0130>-1:30");
    // Traced defaults: "high" matches the option High regardless of case. 200 becomes id "200".
    // The date and datetime defaults ignore their text and use the clock in the local zone
    // (13:07:09.123 UTC is 14:37 at +0130). Text defaults are written as text and logged (42
    // becomes "42"). The number default is not written.
    FieldSites sites({.sourceIssues = {sourceTask({})},
                      .config = {{"serverFrom",
                                  {{"syncCustomFields", true},
                                   {"customFieldMapping",
                                    {{"mappingWithDefaultValue",
                                      {{kTargetSelect, "high"},
                                       {kTargetRadio, 200},
                                       {kTargetDay, "ignored"},
                                       {kTargetWhen, "ignored"},
                                       {kTargetText, 42},
                                       {kTargetArea, "Fill in"},
                                       {kTargetNumber, "7"}}}}}}}}});
    const jira::Issue source = sites.Source("SRC-1");
    Json payload = FieldSites::NewTaskPayload();
    CustomFieldService service({}, source, "", payload, *sites.meta, sites.clock);
    log::ScopedCapture capture;
    ASSERT_TRUE(service.SyncWithDefaultValue(true).has_value());
    const Json& f = payload["fields"];
    EXPECT_EQ(f[kTargetSelect], (Json{{"value", "High"}}));
    EXPECT_EQ(f[kTargetRadio], (Json{{"id", "200"}}));
    EXPECT_EQ(f[kTargetDay], "2024-03-05");
    EXPECT_EQ(f[kTargetWhen], "2024-03-05T14:37:09.123+0130");
    EXPECT_EQ(f[kTargetText], "42");
    EXPECT_EQ(f[kTargetArea], "Fill in");
    EXPECT_FALSE(f.contains(kTargetNumber));
    EXPECT_EQ(capture.Messages(),
              (std::vector<std::string>{"Text to print: 42", "Text to print: Fill in"}));

    // An edit (target key TGT-1, false) leaves the payload exactly as it was made, so defaults
    // apply only to new issues.
    Json edit = FieldSites::NewTaskPayload();
    ASSERT_TRUE(CustomFieldService({}, source, "TGT-1", edit, *sites.meta, sites.clock)
                    .SyncWithDefaultValue(false)
                    .has_value());
    EXPECT_EQ(edit, FieldSites::NewTaskPayload());
}

// A configured default matches an allowed option by its value, case-insensitively, or by its id
// given as text or as a number. With no match, nothing is written and the allowed values are
// logged.
TEST(CustomFieldService, DefaultsChooseAnAllowedValueByValueOrId) {
    using namespace testing;

    struct Case {
        const char* name;
        Json configured;
        Json written;
        std::vector<std::string> messages;
    } cases[] = {
        {"value in any case", "LOW", {{"value", "Low"}}, {}},
        {"id as text", "101", {{"id", "101"}}, {}},
        {"id given as a number", 100, {{"id", "100"}}, {}},
        {"no such value",
         "medium",
         nullptr,
         {"the default value (medium) in the config was not found in the allowed values "
          "[{\"id\":\"100\",\"self\":\"SELF/customFieldOption/100\",\"value\":\"Low\"},"
          "{\"id\":\"101\",\"self\":\"SELF/customFieldOption/101\",\"value\":\"High\"}]"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FieldSites sites(
            {.sourceIssues = {sourceTask({})},
             .config = {{"serverFrom",
                         {{"customFieldMapping",
                           {{"mappingWithDefaultValue", {{kTargetSelect, c.configured}}}}}}}}});
        const jira::Issue source = sites.Source("SRC-1");
        Json payload = FieldSites::NewTaskPayload();
        log::ScopedCapture capture;
        ASSERT_TRUE(CustomFieldService({}, source, "", payload, *sites.meta, sites.clock)
                        .SyncWithDefaultValue(true)
                        .has_value());
        EXPECT_EQ(payload["fields"].value(kTargetSelect, Json()), c.written);
        // The expected message uses SELF for the target's API base, which is known only once the
        // site runs, so every occurrence is substituted before comparing.
        std::vector<std::string> messages = c.messages;
        for (std::string& m : messages) {
            if (auto at = m.find("SELF"); at != std::string::npos) {
                const std::string self = sites.to().BaseURL() + "/rest/api/2";
                while ((at = m.find("SELF")) != std::string::npos) {
                    m.replace(at, 4, self);
                }
            }
        }
        EXPECT_EQ(capture.Messages(), messages);
    }
}

// Issue type 999 is not in the target project's meta, so the first pass fails and each layer puts
// its own name in front of the error text.
TEST(CustomFieldService, SyncFieldsNamesThePassThatFailed) {
    FieldSites sites(
        {.sourceIssues = {sourceTask({})}, .config = mappingConfig({{"created", "x"}})});
    const jira::Issue source = sites.Source("SRC-1");
    Json payload = {{"fields", {{"issuetype", {{"id", "999"}}}}}};
    CustomFieldService service({}, source, "", payload, *sites.meta, sites.clock);
    auto synced = service.SyncFields(true);
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().text(),
              "SyncFields: failed to sync custom fields: CustomFieldService Sync: "
              "GetTargetMetaIssueType: issue type not found on project meta of TGT");
}

// Exactly these five system field names are recognised, in any case; other names and the empty
// string are not.
TEST(CheckSupportedSystemFields, KnowsTheFiveNamesInAnyCase) {
    for (const char* key : {"assignee", "Reporter", "DUEDATE", "created", "IssueKey"}) {
        EXPECT_TRUE(CheckSupportedSystemFields(key)) << key;
    }
    for (const char* key : {"summary", "customfield_1", ""}) {
        EXPECT_FALSE(CheckSupportedSystemFields(key)) << key;
    }
}

TEST(CustomFieldPairConverted, ChoiceAndLongTextFieldsIntoTextFieldsOnly) {
    struct Case {
        const char* source;
        const char* target;
        bool converted;
    };

    // Only choice fields and textareas convert, and only into text fields. Same-type pairs, radio
    // buttons, and non-text targets do not.
    const Case cases[] = {
        {"select", "textfield", true},
        {"multiselect", "textarea", true},
        {"cascadingselect", "textfield", true},
        {"textarea", "textfield", true},
        {"select", "select", false},
        {"textfield", "textfield", false},
        {"radiobuttons", "textarea", false},
        {"textarea", "datepicker", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " into " + c.target);
        EXPECT_EQ(CustomFieldPairConverted(TypeKey(c.source), TypeKey(c.target)), c.converted);
    }
    // Assignee is accepted into a textarea, but the issue key only into a single-line text field.
    EXPECT_TRUE(SystemFieldPairConverted("Assignee", TypeKey("textarea")));
    EXPECT_FALSE(SystemFieldPairConverted("issuekey", TypeKey("textarea")))
        << "the key goes into a single-line field only";
    EXPECT_TRUE(SystemFieldPairConverted("issuekey", TypeKey("textfield")));
}

// The error names the first thing missing along the lookup: the field id itself, then its schema,
// then schema.custom.
TEST(GetCustomFieldMetaType, NamesWhatIsMissing) {
    const std::map<std::string, Json> fields = {
        {"customfield_1", {{"schema", {{"custom", TypeKey("select")}}}}},
        {"customfield_2", {{"schema", {{"type", "string"}}}}},
        {"customfield_3", {{"name", "No schema"}}}};
    EXPECT_EQ(GetCustomFieldMetaType(fields, "customfield_1").value(), TypeKey("select"));
    EXPECT_EQ(GetCustomFieldMetaType(fields, "customfield_2").error().text(),
              "GetCustomFieldMetaType: \"custom\" is not set");
    EXPECT_EQ(GetCustomFieldMetaType(fields, "customfield_3").error().text(),
              "GetCustomFieldMetaType: \"schema\" is not set");
    EXPECT_EQ(GetCustomFieldMetaType(fields, "customfield_4").error().text(),
              "GetCustomFieldMetaType: \"customfield_4\" is not set");
}

} // namespace
} // namespace quorvex::fields
