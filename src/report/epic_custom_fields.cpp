// The classic epic fields of a Cloud site, found in its field list by name and custom type.
#include "report/project_config.hpp"

namespace quorvex::report {
namespace {

// Describes one classic epic field to look for: the exact field name, the exact custom schema
// type, and the error text returned when no field matches both.
struct EpicFieldKind {
    const char* name;
    const char* customType;
    const char* notFound;
};

// Returns the first field whose name and custom schema type both equal the kind's strings exactly.
// The comparison is case-sensitive, so a renamed field or a field of another custom type is passed
// over. An empty list fails before the loop runs.
Result<jira::BaseField> findEpicField(const std::vector<jira::BaseField>& fields,
                                      const EpicFieldKind& kind) {
    if (fields.empty()) {
        return Fail("could not get cloud epic name custom field. fields sent is empty");
    }
    for (const auto& field : fields) {
        if (field.Name == kind.name && field.Schema.Custom == kind.customType) {
            return field;
        }
    }
    return Fail(kind.notFound);
}

} // namespace

Result<jira::BaseField> GetCloudEpicNameCustomField(const std::vector<jira::BaseField>& fields) {
    // Static constexpr, so the three strings are fixed at compile time. Only the name, type and
    // message differ between the two lookups.
    static constexpr EpicFieldKind kind{"Epic Name",
                                        "com.pyxis.greenhopper.jira:gh-epic-label",
                                        "epic name field was not found on the system."};
    return findEpicField(fields, kind);
}

Result<jira::BaseField> GetCloudEpicLinkCustomField(const std::vector<jira::BaseField>& fields) {
    static constexpr EpicFieldKind kind{"Epic Link",
                                        "com.pyxis.greenhopper.jira:gh-epic-link",
                                        "epic link field was not found on the system"};
    return findEpicField(fields, kind);
}

} // namespace quorvex::report
