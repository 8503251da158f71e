// Custom fields of one target issue, in three passes: mapped source custom fields written
// as text, source system fields (created, due date, assignee, reporter, key) written as text
// into custom fields, and on a new issue the configured default values.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/meta_records.hpp"
#include "jira/records.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
class Clock;
} // namespace quorvex

namespace quorvex::run {
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::fields {

// Whether a value of a custom field of sourceType is copied into a custom field of
// targetType (the schema's "custom" type keys): the pairs the conversions know. The push
// copies exactly these pairs, and config check calls exactly these converted.
bool CustomFieldPairConverted(std::string_view sourceType, std::string_view targetType);

// The same for a system field (assignee, reporter, created, duedate, issuekey) written into a
// custom field of targetType.
bool SystemFieldPairConverted(std::string_view systemField, std::string_view targetType);

// The source types that are converted, and the target types they are converted into, for
// messages that list them.
std::vector<std::string> ConvertedCustomFieldTypes();
std::vector<std::string> TextCustomFieldTypes();

// Whether a mapping key names one of the system fields written into custom fields:
// assignee, reporter, duedate, created, issuekey, in any letter case.
bool CheckSupportedSystemFields(std::string_view key);

// The "schema"."custom" type key of a field in an edit-meta "fields" object.
Result<std::string> GetCustomFieldMetaType(const std::map<std::string, Json>& fields,
                                           std::string_view fieldId);

class CustomFieldService {
public:
    // targetKey is empty while the target is being created; payload is {"fields": {...}};
    // clock gives "now" for date and time defaults.
    CustomFieldService(const jira::CustomFields& sourceCustomFields,
                       const jira::Issue& source,
                       std::string targetKey,
                       Json& payload,
                       run::SyncMeta& meta,
                       const Clock& clock);

    // The three passes in order; the first failure ends them.
    Status SyncFields(bool create);

    Status Sync(bool create);
    Status SyncSystemFields(bool create);
    // Only for a new issue.
    Status SyncWithDefaultValue(bool create);

    // The source project's create-meta issue type of the source issue.
    Result<jira::MetaIssueType> GetSourceMetaIssueType() const;

private:
    struct TargetSide;

    Result<TargetSide> targetSide(bool create, std::string_view context);
    Result<const std::map<std::string, Json>*> targetEditMeta();
    std::optional<Json> mapping() const;
    Result<std::string> targetTypeOf(const TargetSide& side, const std::string& fieldId) const;
    void syncPair(const std::string& sourceKey,
                  const std::string& targetId,
                  const std::string& sourceType,
                  const std::string& targetType);
    void syncSystemPair(const std::string& key,
                        const std::string& targetId,
                        const std::string& targetType);
    void syncDefault(const jira::MetaIssueType& issueType,
                     const std::string& fieldId,
                     const Json& configured);

    Json& payloadFields() { return m_payload["fields"]; }

    const jira::CustomFields& m_sourceCustomFields;
    const jira::Issue& m_source;
    std::string m_targetKey;
    Json& m_payload;
    run::SyncMeta& m_meta;
    const Clock& m_clock;
    // Read once for both passes that need it: it does not change in between.
    std::optional<std::map<std::string, Json>> m_targetEditMeta;
};

} // namespace quorvex::fields
