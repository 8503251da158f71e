/*
 * Builds the FieldSites fixture: two simulated sites seeded with issues and custom fields of each
 * kind, a configuration pointing at them, and a push context loaded from that configuration. Each
 * seed starts from pushtest::MakeSeed, gains a field catalogue and one extra user, and then takes
 * the test's own changes. Accessors read issues back from the sites and custom fields through the
 * loaded source client.
 */
#include "support/field_sites.hpp"

#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "jira/json_codec.hpp"

#include <gtest/gtest.h>

namespace quorvex::fields::testing {

namespace {

// Every field gets schema type "string"; its kind shows only in the custom key built by TypeKey.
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
    // This allowed value has a numeric id, unlike the string ids of every other field here.
    radio["allowedValues"] = Json::parse(R"([{"id":200,"value":"Yes"}])");
    return {field(kTargetText, "Text one", "textfield"),
            field(kTargetArea, "Long text", "textarea"),
            select,
            radio,
            field(kTargetDay, "Day", "datepicker"),
            field(kTargetWhen, "When", "datetime"),
            field(kTargetNumber, "Amount", "float")};
}

// The catalogue fields are appended after the default fields of MakeSeed. merge_patch runs last,
// so changes can override any member. Under JSON merge patch, an array in changes replaces the
// whole array, including users and fields, and a null removes the member.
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

namespace {

Json configured(const pushtest::SitePair& sites, const Json& changes) {
    Json file = sites.MakeConfig();
    file.merge_patch(changes);
    return file;
}

} // namespace

// Members are initialised in the order the header declares them. clock comes first, so it exists
// when PrepareContext takes it. The configuration is made from m_sites, so the sites must already
// be listening. conf, settings and meta refer into m_loaded and m_ctx, which are built before
// them.
FieldSites::FieldSites(SiteOptions options)
    : clock(std::chrono::sys_days(std::chrono::year{2024} / 3 / 5) + std::chrono::hours(13)
            + std::chrono::minutes(7) + std::chrono::seconds(9) + std::chrono::milliseconds(123)),
      m_sites(seed(options.sourceCloud,
                   "SRC",
                   std::move(options.sourceIssues),
                   sourceFields(),
                   options.sourceSeed),
              seed(options.targetCloud,
                   "TGT",
                   std::move(options.targetIssues),
                   targetFields(),
                   options.targetSeed)),
      m_loaded(configured(m_sites, options.config).dump()),
      m_ctx(pushtest::PrepareContext(m_loaded, clock)), conf(m_loaded.conf),
      settings(m_loaded.settings), meta(m_ctx->defaultSyncMeta.get()) {
    // Drops whatever the sites recorded while the context was prepared, so tests see only their
    // own requests.
    m_sites.from->ClearJournal();
    m_sites.to->ClearJournal();
}

jira::Issue FieldSites::Source(const std::string& key) const {
    jira::Issue issue;
    // EXPECT only records a failure; the partly filled issue is returned anyway.
    EXPECT_TRUE(jira::FromJson(m_sites.from->Issue(key).value(), issue).has_value());
    return issue;
}

jira::Issue FieldSites::Target(const std::string& key) const {
    jira::Issue issue;
    EXPECT_TRUE(jira::FromJson(m_sites.to->Issue(key).value(), issue).has_value());
    return issue;
}

jira::CustomFields FieldSites::SourceCustomFields(const std::string& key) const {
    // Reads through the source client of the loaded metadata. On failure the test is marked failed
    // but the value is still returned.
    auto fields = meta->FromJiraClient->IssueService.GetCustomFields(key);
    EXPECT_TRUE(fields);
    return fields.value;
}

Json FieldSites::NewTaskPayload() {
    return {
        {"fields", {{"project", {{"key", "TGT"}}}, {"issuetype", {{"id", pushtest::kTaskType}}}}}};
}

} // namespace quorvex::fields::testing
