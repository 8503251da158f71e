/*
 * Holds the out-of-line parts of the JSON codec: a name for each JSON kind used in mismatch
 * errors, and Time and Date read from and written as their text forms. Errors are thrown with an
 * empty path; the JsonReader that called in prefixes member keys as each error passes out.
 */
#include "jira/json_codec.hpp"

namespace quorvex::jira {

namespace codec {

const char* KindName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "bool";
    case Json::value_t::string:
        return "string";
    case Json::value_t::array:
        return "array";
    case Json::value_t::object:
        return "object";
    case Json::value_t::number_float:
        return "number (fraction)";
    // Signed and unsigned integers fall here, so only floats are called "number (fraction)".
    default:
        return "number";
    }
}

void Mismatch(const Json& j, std::string_view want) {
    throw JsonReadError("", "expected " + std::string(want) + ", got " + KindName(j));
}

} // namespace codec

namespace {

// Time and Date arrive as quoted texts in their own forms.
template <class T> void readParsed(const Json& j, T& v, std::string_view want) {
    codec::Expect(j, j.is_string(), want);
    auto parsed = T::Parse(j.get_ref<const std::string&>());
    if (!parsed) {
        throw JsonReadError("", parsed.error().text());
    }
    v = *parsed;
}

} // namespace

void ReadValue(const Json& j, Time& v) {
    readParsed(j, v, "time string");
}

void ReadValue(const Json& j, Date& v) {
    readParsed(j, v, "date string");
}

Json WriteValue(const Time& v) {
    return v.Format();
}

Json WriteValue(const Date& v) {
    return v.Format();
}

} // namespace quorvex::jira
