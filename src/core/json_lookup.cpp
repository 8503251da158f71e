/*
 * Finds a JSON object's member by name without regard to case and checks the member's type. Both
 * lookups test three failures in the same order: the container is no object, the key is absent, or
 * the member has the wrong type.
 */
#include "core/json_lookup.hpp"

#include "core/text.hpp"

namespace quorvex {

namespace {

constexpr std::string_view kNotAnObject = "Root value cannot be converted to MarshalMap";

} // namespace

Result<const Json*> ObjectMember(const Json& obj, std::string_view key) {
    if (!obj.is_object()) {
        return Fail(std::string(kNotAnObject));
    }
    const Json* member = FindMember(obj, key);
    if (member == nullptr) {
        return Fail(Sprintf("\"%s\" is not set", key));
    }
    // A member that exists but is no object fails with the same text as a container that is no
    // object.
    if (!member->is_object()) {
        return Fail(std::string(kNotAnObject));
    }
    return member;
}

Result<std::string> StringMember(const Json& obj, std::string_view key) {
    if (!obj.is_object()) {
        return Fail(std::string(kNotAnObject));
    }
    const Json* member = FindMember(obj, key);
    if (member == nullptr) {
        return Fail(Sprintf("\"%s\" is not set", key));
    }
    if (!member->is_string()) {
        return Fail(Sprintf("\"%s\" is expected to be a string", key));
    }
    return member->get<std::string>();
}

} // namespace quorvex
