// The custom field mappings a push will not copy, named once at its start: a pair of types
// no conversion knows would otherwise be passed over at every issue without a word.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::run {
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::fields {

// "customfield_1 (select) into customfield_2 (select) is not copied: ..." for a mapping
// from a field of sourceType into one of targetType that is not converted.
std::string UnconvertedPairText(std::string_view sourceField,
                                std::string_view sourceType,
                                std::string_view targetField,
                                std::string_view targetType);

// "the assignee is not copied into customfield_2 (select): ..." for a system field mapped
// into a custom field of targetType that does not take it.
std::string UnconvertedSystemFieldText(std::string_view systemField,
                                       std::string_view targetField,
                                       std::string_view targetType);

// Whether WarnUnconvertedCustomFields has pairs of fields to weigh: it looks their types up on
// every issue type's create screen, so the run reads all of them at start.
bool WarnsOfUnconvertedCustomFields(const run::SyncMeta& meta);

// With syncCustomFields on: one warning per mapping of serverFrom.customFieldMapping.mapping
// whose source and target types (from the create screens of both projects) are known and
// not converted.
void WarnUnconvertedCustomFields(const run::SyncMeta& meta);

} // namespace quorvex::fields
