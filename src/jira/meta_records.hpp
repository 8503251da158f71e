// Records of a project's create and edit metadata (Server and Cloud forms) and of its
// priority scheme, with their JSON codecs.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/json_codec.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jira {

struct Schema {
    std::string Type;
    std::string System;
    std::string Custom;
};

// A custom field type key as people read it: Jira's own types without their plugin
// prefix ("select" for "com.atlassian.jira.plugin.system.customfieldtypes:select"), other
// plugins' types whole.
std::string ShortCustomType(std::string_view custom);

struct AllowedValue {
    std::string Self;
    std::optional<Json> ID; // kept as Jira wrote it: a number or a text
    std::string Value;
    std::string Description;
    std::string Name;
    bool Subtask = false;
    std::string Key;
    std::string ProjectTypeKey;
};

struct MetaIssueType {
    std::string Self;
    std::string Id;
    std::string Description;
    std::string IconUrl;
    std::string Name;
    bool Subtask = false;
};

struct MetaIssueTypes {
    std::int64_t MaxResults = 0;
    std::int64_t StartAt = 0;
    std::int64_t Total = 0;
    bool IsLast = false;
    std::vector<MetaIssueType> Values;
};

struct MetaIssueField {
    bool Required = false;
    jira::Schema Schema;
    std::string Name;
    std::string FieldId;
    std::string AutocompleteUrl;
    bool HasDefaultValue = false;
    std::vector<std::string> Operations;
    std::vector<AllowedValue> AllowedValues;
};

struct MetaIssueFields {
    std::int64_t MaxResults = 0;
    std::int64_t StartAt = 0;
    std::int64_t Total = 0;
    bool IsLast = false;
    std::vector<MetaIssueField> Values;
};

struct EditMetaIssue {
    std::map<std::string, Json> Fields;
};

struct CloudConfiguration {
    std::map<std::string, Json> AdditionalProperties;
};

struct CloudSchema {
    jira::CloudConfiguration Configuration;
    std::string Custom;
    std::int64_t CustomID = 0;
    std::string Items;
    std::string System;
    std::string Type;
};

struct CloudCreateMetaIssueFields {
    std::vector<AllowedValue> AllowedValues;
    std::string AutoCompleteURL;
    jira::CloudConfiguration Configuration;
    Json DefaultValue; // any JSON value; null when Jira gave none
    std::string FieldId;
    bool HasDefaultValue = false;
    std::string Key;
    std::string Name;
    std::vector<std::string> Operations;
    bool Required = false;
    jira::CloudSchema Schema;
};

struct CloudAvatarURLs {
    std::string Size16x16;
    std::string Size24x24;
    std::string Size32x32;
    std::string Size48x48;
};

struct CloudProjectCategory {
    std::string Description;
    std::string ID;
    std::string Name;
    std::string Self;
};

struct CloudProjectDetails {
    CloudAvatarURLs AvatarURLS;
    std::string ID;
    std::string Key;
    std::string Name;
    jira::CloudProjectCategory ProjectCategory;
    std::string ProjectTypeKey;
    std::string Self;
    bool Simplified = false;
};

struct CloudScope {
    CloudProjectDetails ProjectDetails;
    std::string Type;
    std::map<std::string, Json> Additional;
};

struct CloudCreateMetaIssueType {
    std::int64_t AvatarID = 0;
    std::string Description;
    std::string EntityID;
    std::string Expand;
    std::map<std::string, CloudCreateMetaIssueFields> Fields;
    std::int64_t HierarchyLevel = 0;
    std::string IconURL;
    std::string ID;
    std::string Name;
    CloudScope Scope;
    std::string Self;
    bool Subtask = false;
};

struct CloudPageOfCreateMetaIssueTypes {
    std::vector<CloudCreateMetaIssueType> IssueTypes;
    std::int64_t MaxResults = 0;
    std::int64_t StartAt = 0;
    std::int64_t Total = 0;
};

struct CloudPageOfCreateMetaIssueTypeWithField {
    std::int64_t MaxResults = 0;
    std::int64_t StartAt = 0;
    std::int64_t Total = 0;
    bool IsLast = false;
    std::vector<CloudCreateMetaIssueFields> Fields;
};

// The name keeps Jira's own spelling slip so that it is found by that name.
struct ProjectPriotityScheme {
    std::string Expand;
    std::string Self;
    std::int64_t ID = 0;
    std::string Name;
    std::string Description;
    std::vector<std::string> OptionIds;
    bool DefaultScheme = false;
};

// The JSON rules of json_codec.hpp; keys are the member names unless given otherwise.
QUORVEX_JSON_DECLARE(Schema);
QUORVEX_JSON_DECLARE(AllowedValue);
QUORVEX_JSON_DECLARE(MetaIssueType);
QUORVEX_JSON_DECLARE(MetaIssueTypes);
QUORVEX_JSON_DECLARE(MetaIssueField);
QUORVEX_JSON_DECLARE(MetaIssueFields);
QUORVEX_JSON_DECLARE(EditMetaIssue);
QUORVEX_JSON_DECLARE(CloudConfiguration);
QUORVEX_JSON_DECLARE(CloudSchema);
QUORVEX_JSON_DECLARE(CloudCreateMetaIssueFields);
QUORVEX_JSON_DECLARE(CloudAvatarURLs);
QUORVEX_JSON_DECLARE(CloudProjectCategory);
QUORVEX_JSON_DECLARE(CloudProjectDetails);
QUORVEX_JSON_DECLARE(CloudScope);
QUORVEX_JSON_DECLARE(CloudCreateMetaIssueType);
QUORVEX_JSON_DECLARE(CloudPageOfCreateMetaIssueTypes);
QUORVEX_JSON_DECLARE(CloudPageOfCreateMetaIssueTypeWithField);
QUORVEX_JSON_DECLARE(ProjectPriotityScheme);

} // namespace quorvex::jira
