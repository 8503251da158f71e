// Two in-process jira-sim sites with custom fields of each kind and the sync metadata a push
// loads for them, for the field services' tests.
#pragma once

#include "config/config.hpp"
#include "core/clock.hpp"
#include "run/push_context.hpp"
#include "run/sync_meta.hpp"
#include "support/site_pair.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quorvex::fields::testing {

using pushtest::Json;

// Source custom fields (Server source SRC).
inline constexpr const char* kSelect = "customfield_20001";      // Low, High
inline constexpr const char* kMultiSelect = "customfield_20002"; // A, B
inline constexpr const char* kCascading = "customfield_20003";   // EU > DE
inline constexpr const char* kTextArea = "customfield_20004";
inline constexpr const char* kTextField = "customfield_20005";
// Target custom fields (TGT).
inline constexpr const char* kTargetText = "customfield_30001";
inline constexpr const char* kTargetArea = "customfield_30002";
inline constexpr const char* kTargetSelect = "customfield_30003"; // ids "100" Low, "101" High
inline constexpr const char* kTargetRadio = "customfield_30004";  // numeric id 200 Yes
inline constexpr const char* kTargetDay = "customfield_30005";    // datepicker
inline constexpr const char* kTargetWhen = "customfield_30006";   // datetime
inline constexpr const char* kTargetNumber = "customfield_30007"; // a type not handled

// "com.atlassian.jira.plugin.system.customfieldtypes:" followed by name.
std::string TypeKey(const std::string& name);

struct SiteOptions {
    bool sourceCloud = false;
    bool targetCloud = false;
    std::vector<Json> sourceIssues = {};
    std::vector<Json> targetIssues = {};
    // Merged into the configuration.
    Json config = Json::object();
    // Merged into each seed.
    Json sourceSeed = Json::object();
    Json targetSeed = Json::object();
};

class FieldSites {
public:
    explicit FieldSites(SiteOptions options);

    jira::Issue Source(const std::string& key) const;
    jira::Issue Target(const std::string& key) const;
    jira::CustomFields SourceCustomFields(const std::string& key) const;

    // {"fields": {"project", "issuetype"}} of a new Task.
    static Json NewTaskPayload();

    jirasim::Site& from() { return *m_sites.from; }

    jirasim::Site& to() { return *m_sites.to; }

    // Standing still at 2024-03-05T13:07:09.123Z.
    FakeClock clock;

private:
    pushtest::SitePair m_sites;
    quorvex::testing::LoadedConfig m_loaded;
    std::unique_ptr<run::PushContext> m_ctx;

public:
    const config::Config& conf;
    const config::Settings& settings;
    // The run's sync metadata, loaded.
    run::SyncMeta* meta;
};

} // namespace quorvex::fields::testing
