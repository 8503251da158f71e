/*
 * Gives each metadata record one describe function that names its members and their JSON keys;
 * QUORVEX_JSON_DEFINE turns it into from_json, run with a JsonReader, and to_json, run with a
 * JsonWriter, so both directions follow the same list. The key string is exactly what to_json
 * writes, so "Type" here is written capitalised while its neighbours are lowercase. A member
 * marked kOmitEmpty is dropped from written JSON when empty; an unmarked one is always written. A
 * value of the wrong JSON kind fails the whole decode.
 */
#include "jira/meta_records.hpp"

namespace quorvex::jira {
namespace {

template <class V> void describe(V& v, Schema& r) {
    v("Type", r.Type);
    v("system", r.System, kOmitEmpty);
    v("custom", r.Custom, kOmitEmpty);
}

// Every member may be left out on writing: Subtask counts as empty when false, so a false flag is
// never written, and ID is left out only when it holds no value. On reading, ID keeps whatever
// JSON kind Jira sent.
template <class V> void describe(V& v, AllowedValue& r) {
    v("self", r.Self, kOmitEmpty);
    v("id", r.ID, kOmitEmpty);
    v("value", r.Value, kOmitEmpty);
    v("description", r.Description, kOmitEmpty);
    v("name", r.Name, kOmitEmpty);
    v("subtask", r.Subtask, kOmitEmpty);
    v("key", r.Key, kOmitEmpty);
    v("projecttypekey", r.ProjectTypeKey, kOmitEmpty);
}

template <class V> void describe(V& v, MetaIssueType& r) {
    v("Self", r.Self);
    v("Id", r.Id);
    v("Description", r.Description);
    v("IconUrl", r.IconUrl);
    v("Name", r.Name);
    v("Subtask", r.Subtask);
}

template <class V> void describe(V& v, MetaIssueTypes& r) {
    v("MaxResults", r.MaxResults);
    v("StartAt", r.StartAt);
    v("Total", r.Total);
    v("IsLast", r.IsLast);
    v("Values", r.Values);
}

// A mismatch inside a nested record reports its key path: a Schema sent as a string in a field of
// MetaIssueFields fails as "Values.Schema: expected object, got string", since vector elements add
// no key of their own.
template <class V> void describe(V& v, MetaIssueField& r) {
    v("Required", r.Required);
    v("Schema", r.Schema);
    v("Name", r.Name);
    v("FieldId", r.FieldId);
    v("AutocompleteUrl", r.AutocompleteUrl);
    v("HasDefaultValue", r.HasDefaultValue);
    v("Operations", r.Operations);
    v("AllowedValues", r.AllowedValues);
}

template <class V> void describe(V& v, MetaIssueFields& r) {
    v("MaxResults", r.MaxResults);
    v("StartAt", r.StartAt);
    v("Total", r.Total);
    v("IsLast", r.IsLast);
    v("Values", r.Values);
}

// The fields map is written only when it has entries; reading adds or replaces entries by key
// without clearing the others, and an entry whose value is null is stored as a null Json.
template <class V> void describe(V& v, EditMetaIssue& r) {
    v("fields", r.Fields, kOmitEmpty);
}

template <class V> void describe(V& v, CloudConfiguration& r) {
    v("AdditionalProperties", r.AdditionalProperties);
}

template <class V> void describe(V& v, CloudSchema& r) {
    v("Configuration", r.Configuration);
    v("Custom", r.Custom);
    v("CustomID", r.CustomID);
    v("Items", r.Items);
    v("System", r.System);
    v("Type", r.Type);
}

template <class V> void describe(V& v, CloudCreateMetaIssueFields& r) {
    v("AllowedValues", r.AllowedValues);
    v("AutoCompleteURL", r.AutoCompleteURL);
    v("Configuration", r.Configuration);
    // DefaultValue is always written, as null when Jira gave no value.
    v("DefaultValue", r.DefaultValue);
    v("FieldId", r.FieldId);
    v("HasDefaultValue", r.HasDefaultValue);
    v("Key", r.Key);
    v("Name", r.Name);
    v("Operations", r.Operations);
    v("Required", r.Required);
    v("Schema", r.Schema);
}

template <class V> void describe(V& v, CloudAvatarURLs& r) {
    // The keys are the avatar sizes, not the member names.
    v("16x16", r.Size16x16, kOmitEmpty);
    v("24x24", r.Size24x24, kOmitEmpty);
    v("32x32", r.Size32x32, kOmitEmpty);
    v("48x48", r.Size48x48, kOmitEmpty);
}

template <class V> void describe(V& v, CloudProjectCategory& r) {
    v("Description", r.Description);
    v("ID", r.ID);
    v("Name", r.Name);
    v("Self", r.Self);
}

template <class V> void describe(V& v, CloudProjectDetails& r) {
    v("AvatarURLS", r.AvatarURLS);
    v("ID", r.ID);
    v("Key", r.Key);
    v("Name", r.Name);
    v("ProjectCategory", r.ProjectCategory);
    v("ProjectTypeKey", r.ProjectTypeKey);
    v("Self", r.Self);
    v("Simplified", r.Simplified);
}

template <class V> void describe(V& v, CloudScope& r) {
    v("ProjectDetails", r.ProjectDetails);
    v("Type", r.Type);
    v("Additional", r.Additional);
}

template <class V> void describe(V& v, CloudCreateMetaIssueType& r) {
    v("AvatarID", r.AvatarID);
    v("Description", r.Description);
    v("EntityID", r.EntityID);
    v("Expand", r.Expand);
    // Each field entry is read into a fresh record before it is stored, so an entry replaced by
    // key carries nothing over from the record it replaces.
    v("Fields", r.Fields);
    v("HierarchyLevel", r.HierarchyLevel);
    v("IconURL", r.IconURL);
    v("ID", r.ID);
    v("Name", r.Name);
    v("Scope", r.Scope);
    v("Self", r.Self);
    v("Subtask", r.Subtask);
}

template <class V> void describe(V& v, CloudPageOfCreateMetaIssueTypes& r) {
    v("IssueTypes", r.IssueTypes);
    v("MaxResults", r.MaxResults);
    v("StartAt", r.StartAt);
    v("Total", r.Total);
}

template <class V> void describe(V& v, CloudPageOfCreateMetaIssueTypeWithField& r) {
    v("MaxResults", r.MaxResults);
    v("StartAt", r.StartAt);
    v("Total", r.Total);
    v("IsLast", r.IsLast);
    v("Fields", r.Fields);
}

template <class V> void describe(V& v, ProjectPriotityScheme& r) {
    v("Expand", r.Expand);
    v("Self", r.Self);
    v("ID", r.ID);
    v("Name", r.Name);
    v("Description", r.Description);
    v("OptionIds", r.OptionIds);
    v("DefaultScheme", r.DefaultScheme);
}

} // namespace

QUORVEX_JSON_DEFINE(Schema)
QUORVEX_JSON_DEFINE(AllowedValue)
QUORVEX_JSON_DEFINE(MetaIssueType)
QUORVEX_JSON_DEFINE(MetaIssueTypes)
QUORVEX_JSON_DEFINE(MetaIssueField)
QUORVEX_JSON_DEFINE(MetaIssueFields)
QUORVEX_JSON_DEFINE(EditMetaIssue)
QUORVEX_JSON_DEFINE(CloudConfiguration)
QUORVEX_JSON_DEFINE(CloudSchema)
QUORVEX_JSON_DEFINE(CloudCreateMetaIssueFields)
QUORVEX_JSON_DEFINE(CloudAvatarURLs)
QUORVEX_JSON_DEFINE(CloudProjectCategory)
QUORVEX_JSON_DEFINE(CloudProjectDetails)
QUORVEX_JSON_DEFINE(CloudScope)
QUORVEX_JSON_DEFINE(CloudCreateMetaIssueType)
QUORVEX_JSON_DEFINE(CloudPageOfCreateMetaIssueTypes)
QUORVEX_JSON_DEFINE(CloudPageOfCreateMetaIssueTypeWithField)
QUORVEX_JSON_DEFINE(ProjectPriotityScheme)

std::string ShortCustomType(std::string_view custom) {
    // Only this exact prefix is cut: "com.atlassian.jira.plugin.system.customfieldtypes:select"
    // gives "select", while a key without the prefix, or an empty one, comes back unchanged.
    constexpr std::string_view kSystem = "com.atlassian.jira.plugin.system.customfieldtypes:";
    return std::string(custom.starts_with(kSystem) ? custom.substr(kSystem.size()) : custom);
}

} // namespace quorvex::jira
