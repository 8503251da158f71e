#include "support/field_sites.hpp"

#include "http/transport.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "jira/json_codec.hpp"
#include "run/sync_meta.hpp"

#include <gtest/gtest.h>

namespace quorvex::fields::testing {

namespace {

Json field(const std::string& id, const std::string& name, const std::string& type) {
    return {
        {"id", id}, {"name", name}, {"schema", {{"type", "string"}, {"custom", TypeKey(type)}}}};
}

Json sourceFields() {
    Json select = field(kSelect, "Severity", "select");
    select["allowedValues"] =
        Json::parse(R"([{"id":"1","value":"Low"},{"id":"2","value":"High"}])");
    Json multi = field(kMultiSelect, "Platforms", "multiselect");
    multi["allowedValues"] = Json::parse(R"([{"id":"3","value":"A"},{"id":"4","value":"B"}])");
    Json cascade = field(kCascading, "Region", "cascadingselect");
    cascade["allowedValues"] =
        Json::parse(R"([{"id":"5","value":"EU","children":[{"id":"6","value":"DE"}]}])");
    return {select,
            multi,
            cascade,
            field(kTextArea, "Notes", "textarea"),
            field(kTextField, "Plain", "textfield")};
}

Json targetFields() {
    Json select = field(kTargetSelect, "Severity choice", "select");
    select["allowedValues"] =
        Json::parse(R"([{"id":"100","value":"Low"},{"id":"101","value":"High"}])");
    Json radio = field(kTargetRadio, "Confirmed", "radiobuttons");
    radio["allowedValues"] = Json::parse(R"([{"id":200,"value":"Yes"}])");
    return {field(kTargetText, "Text one", "textfield"),
            field(kTargetArea, "Long text", "textarea"),
            select,
            radio,
            field(kTargetDay, "Day", "datepicker"),
            field(kTargetWhen, "When", "datetime"),
            field(kTargetNumber, "Amount", "float")};
}

Json seed(bool cloud,
          const std::string& project,
          std::vector<Json> issues,
          const Json& fields,
          const Json& changes) {
    Json site = pushtest::MakeSeed({cloud, project, std::move(issues)});
    for (const Json& f : fields) {
        site["fields"].push_back(f);
    }
    site["users"].push_back({{"name", "ann"},
                             {"accountId", "acc-ann"},
                             {"displayName", "Ann Lee"},
                             {"password", "ann-secret"}});
    site.merge_patch(changes);
    return site;
}

} // namespace

std::string TypeKey(const std::string& name) {
    return "com.atlassian.jira.plugin.system.customfieldtypes:" + name;
}

FieldSites::FieldSites(SiteOptions options)
    : clock(std::chrono::sys_days(std::chrono::year{2024} / 3 / 5) + std::chrono::hours(13)
            + std::chrono::minutes(7) + std::chrono::seconds(9) + std::chrono::milliseconds(123)) {
    m_from = jirasim::Site::Start(seed(options.sourceCloud,
                                       "SRC",
                                       std::move(options.sourceIssues),
                                       sourceFields(),
                                       options.sourceSeed))
                 .value();
    m_to = jirasim::Site::Start(seed(options.targetCloud,
                                     "TGT",
                                     std::move(options.targetIssues),
                                     targetFields(),
                                     options.targetSeed))
               .value();
    Json file = pushtest::MakeConfig(
        *m_from, options.sourceCloud, "SRC", *m_to, options.targetCloud, "TGT");
    file.merge_patch(options.config);
    settings = config::Settings::Parse(file.dump(), [](std::string_view) {
                   return std::optional<std::string>();
               }).value();
    EXPECT_TRUE(config::LoadConfig(conf, settings).has_value());
    auto fromTransport = std::make_shared<http::Transport>();
    auto toTransport = std::make_shared<http::Transport>();
    // Retries wait on the test's clock, never for real.
    jira::ConnectionEnv env;
    env.clock = &clock;
    m_fromAuth = jira::New(&conf.serverFrom, fromTransport, env).value();
    m_toAuth = jira::New(&conf.serverTo, toTransport, env).value();
    meta = run::NewSyncMeta(conf, settings, *m_fromAuth, *m_toAuth).value();
    EXPECT_TRUE(meta->GetCreateMetaProjects().has_value());
    m_from->ClearJournal();
    m_to->ClearJournal();
}

jira::Issue FieldSites::Source(const std::string& key) const {
    jira::Issue issue;
    EXPECT_TRUE(jira::FromJson(m_from->Issue(key).value(), issue).has_value());
    return issue;
}

jira::Issue FieldSites::Target(const std::string& key) const {
    jira::Issue issue;
    EXPECT_TRUE(jira::FromJson(m_to->Issue(key).value(), issue).has_value());
    return issue;
}

jira::CustomFields FieldSites::SourceCustomFields(const std::string& key) const {
    auto fields = meta->FromJiraClient->IssueService.GetCustomFields(key);
    EXPECT_TRUE(fields);
    return fields.value;
}

Json FieldSites::NewTaskPayload() {
    return {
        {"fields", {{"project", {{"key", "TGT"}}}, {"issuetype", {{"id", pushtest::kTaskType}}}}}};
}

} // namespace quorvex::fields::testing
