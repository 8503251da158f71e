/*
 * Decides whether an edit body would change the target it is sent to, by checking each member of
 * the body's "fields" against the same field of the target as read. A recursive comparer does the
 * matching: an empty value counts as an absent one, objects are checked only on the members the
 * edit names, arrays are matched as unordered multisets, scalars are compared as text, the
 * description ignores line-ending form, and strings that parse as the same time or date count as
 * equal. A separate check reads the target's sync property to see whether it already names the
 * source.
 */
#include "sync/edit_compare.hpp"

#include "core/jira_time.hpp"
#include "run/pair_state.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quorvex::sync {

namespace {

// Null, "", [] and {} all count as empty, so a wanted empty value is held by a field the read
// lacks.
bool editCmpEmpty(const Json& value) {
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())
           || ((value.is_array() || value.is_object()) && value.empty());
}

// Jira keeps text with "\n" line endings, whatever the edit sent.
std::string editCmpLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Both "\r\n" and a lone "\r" become "\n": "a\r\nb\rc" gives "a\nb\nc".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// A number or boolean becomes its JSON text, so wanted "3" matches held 3 (both give "3"). Null,
// objects and arrays give nullopt.
std::optional<std::string> editCmpScalar(const Json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number() || value.is_boolean()) {
        return value.dump();
    }
    return std::nullopt;
}

// Two texts that name the same moment or the same day in different forms.
bool editCmpSameTime(const std::string& a, const std::string& b) {
    // Each text is parsed as a full time first, then as a date. If either side fails both parses,
    // the texts are not the same.
    if (auto x = Time::Parse(a), y = Time::Parse(b); x && y) {
        return *x == *y;
    }
    if (auto x = Date::Parse(a), y = Date::Parse(b); x && y) {
        return *x == *y;
    }
    return false;
}

bool editCmpHolds(const Json& wanted, const Json& held, std::string_view name) {
    if (editCmpEmpty(wanted)) {
        return editCmpEmpty(held);
    }
    if (wanted.is_object()) {
        if (!held.is_object()) {
            return false;
        }
        // Only members the edit names are checked, so extra held members such as ids or URLs do
        // not count. A member the held object lacks is compared as null.
        for (const auto& [member, value] : wanted.items()) {
            const auto it = held.find(member);
            if (!editCmpHolds(value, it == held.end() ? Json() : *it, member)) {
                return false;
            }
        }
        return true;
    }
    if (wanted.is_array()) {
        if (!held.is_array() || held.size() != wanted.size()) {
            return false;
        }
        // Each held item can match only one wanted item, and the first unused match is taken. For
        // example, wanted [a,a] against held [a,b]: the second a finds no unused a, so the array
        // is not held.
        std::vector<bool> used(held.size(), false);
        for (const Json& item : wanted) {
            bool matched = false;
            for (size_t i = 0; i < held.size() && !matched; ++i) {
                if (!used[i] && editCmpHolds(item, held[i], name)) {
                    used[i] = true;
                    matched = true;
                }
            }
            if (!matched) {
                return false;
            }
        }
        return true;
    }
    const auto a = editCmpScalar(wanted);
    const auto b = editCmpScalar(held);
    if (!a || !b) {
        return false;
    }
    // The field name passes down through arrays and nested objects unchanged, so any scalar inside
    // a description value gets the line-end comparison.
    if (name == "description") {
        return editCmpLineEnds(*a) == editCmpLineEnds(*b);
    }
    return *a == *b || (wanted.is_string() && held.is_string() && editCmpSameTime(*a, *b));
}

} // namespace

bool EditChangesTarget(const Json& edit, const jira::Issue& target) {
    // Without fields read, or when the body is not an object, the edit is taken as changing the
    // target and is sent.
    if (!target.Fields || !edit.is_object()) {
        return true;
    }
    for (const auto& [member, value] : edit.items()) {
        // An empty "update" is ignored. Any member other than fields or properties counts as a
        // change. Properties alone never make the edit one that changes the target.
        if (member == "update" && editCmpEmpty(value)) {
            continue;
        }
        if (member != "fields" && member != "properties") {
            return true;
        }
    }
    const auto fields = edit.find("fields");
    if (fields == edit.end()) {
        return false;
    }
    if (!fields->is_object()) {
        return true;
    }
    const Json held = *target.Fields;
    for (const auto& [name, wanted] : fields->items()) {
        const auto it = held.find(name);
        if (!editCmpHolds(wanted, it == held.end() ? Json() : *it, name)) {
            return true;
        }
    }
    return false;
}

bool TargetPropertyNamesSource(const jira::Issue& target, std::string_view sourceKey) {
    // The property must be an object whose "referenceIssue" is a string equal to sourceKey.
    const auto property = target.Properties.find(std::string(run::kSyncIssuePropertyKey));
    if (property == target.Properties.end() || !property->second.is_object()) {
        return false;
    }
    const auto reference = property->second.find("referenceIssue");
    return reference != property->second.end() && reference->is_string()
           && reference->get<std::string>() == sourceKey;
}

} // namespace quorvex::sync
