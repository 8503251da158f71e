// How Jira records meet JSON: members are read by key without regard to case, a null
// leaves a member as it was, a value of the wrong JSON type fails the whole answer, and
// members marked kOmitEmpty are not written when empty. Records describe their members
// once (QUORVEX_JSON_RECORD) and get both directions.
#pragma once

#include "core/error.hpp"
#include "core/jira_time.hpp"
#include "core/json.hpp"

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvex::jira {

// Thrown inside a decode only; Decode and FromJson turn it into an Error.
class JsonReadError : public std::runtime_error {
public:
    // path: the member keys leading to the bad value, joined by "."
    JsonReadError(std::string path, std::string reason)
        : std::runtime_error(path.empty() ? reason : path + ": " + reason), m_path(std::move(path)),
          m_reason(std::move(reason)) {}

    // The same failure one member further out.
    JsonReadError Within(std::string_view key) const {
        return JsonReadError(m_path.empty() ? std::string(key) : std::string(key) + "." + m_path,
                             m_reason);
    }

private:
    std::string m_path;
    std::string m_reason;
};

enum class Omit { Never, Empty };

inline constexpr Omit kOmitEmpty = Omit::Empty;
inline constexpr Omit kAlways = Omit::Never;

namespace codec {

const char* KindName(const Json& j);

[[noreturn]] void Mismatch(const Json& j, std::string_view want);

inline void Expect(const Json& j, bool ok, std::string_view want) {
    if (!ok) {
        Mismatch(j, want);
    }
}

} // namespace codec

// ---- reading (j is never null here: null is handled by the caller) ----

inline void ReadValue(const Json& j, std::string& v) {
    codec::Expect(j, j.is_string(), "string");
    v = j.get_ref<const std::string&>();
}

inline void ReadValue(const Json& j, bool& v) {
    codec::Expect(j, j.is_boolean(), "bool");
    v = j.get<bool>();
}

template <std::integral T>

requires(!std::same_as<T, bool>) void ReadValue(const Json& j, T& v) {
    codec::Expect(j, j.is_number_integer(), "integer");
    bool fits = j.is_number_unsigned()
                    ? j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max())
                    : std::in_range<T>(j.get<int64_t>());
    codec::Expect(j, fits, "integer in range");
    v = j.is_number_unsigned() ? static_cast<T>(j.get<uint64_t>())
                               : static_cast<T>(j.get<int64_t>());
}

inline void ReadValue(const Json& j, double& v) {
    codec::Expect(j, j.is_number(), "number");
    v = j.get<double>();
}

inline void ReadValue(const Json& j, Json& v) {
    v = j;
}

void ReadValue(const Json& j, Time& v);
void ReadValue(const Json& j, Date& v);

template <class T> void ReadValue(const Json& j, std::optional<T>& v);
template <class T> void ReadValue(const Json& j, std::vector<T>& v);
template <class T> void ReadValue(const Json& j, std::map<std::string, T>& v);

// Records: found by ADL (from_json of the record's namespace).
template <class T> void ReadValue(const Json& j, T& v) {
    from_json(j, v);
}

template <class T> void ReadElement(const Json& j, T& v) {
    if (!j.is_null()) {
        ReadValue(j, v);
    }
}

template <class T> void ReadValue(const Json& j, std::optional<T>& v) {
    if (!v) {
        v.emplace();
    }
    ReadValue(j, *v);
}

template <class T> void ReadValue(const Json& j, std::vector<T>& v) {
    codec::Expect(j, j.is_array(), "array");
    v.clear();
    v.reserve(j.size());
    for (const Json& e : j) {
        ReadElement(e, v.emplace_back());
    }
}

template <class T> void ReadValue(const Json& j, std::map<std::string, T>& v) {
    codec::Expect(j, j.is_object(), "object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        T item{};
        ReadElement(it.value(), item);
        v[it.key()] = std::move(item);
    }
}

// ---- writing ----

inline Json WriteValue(const std::string& v) {
    return v;
}

inline Json WriteValue(bool v) {
    return v;
}

template <class T>

requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>) Json WriteValue(T v) {
    return v;
}

inline Json WriteValue(const Json& v) {
    return v;
}

Json WriteValue(const Time& v);
Json WriteValue(const Date& v);

template <class T> Json WriteValue(const std::optional<T>& v);
template <class T> Json WriteValue(const std::vector<T>& v);
template <class T> Json WriteValue(const std::map<std::string, T>& v);

template <class T>

requires(!std::is_arithmetic_v<T>) Json WriteValue(const T& v) {
    Json j;
    to_json(j, v);
    return j;
}

template <class T> Json WriteValue(const std::optional<T>& v) {
    return v ? WriteValue(*v) : Json();
}

template <class T> Json WriteValue(const std::vector<T>& v) {
    Json j = Json::array();
    for (const T& e : v) {
        j.push_back(WriteValue(e));
    }
    return j;
}

template <class T> Json WriteValue(const std::map<std::string, T>& v) {
    Json j = Json::object();
    for (const auto& [k, e] : v) {
        j[k] = WriteValue(e);
    }
    return j;
}

// What "empty" means for a member marked kOmitEmpty. Records (and Time, Date) are never
// empty: they are always written.
inline bool IsEmpty(const std::string& v) {
    return v.empty();
}

template <class T>
requires std::is_arithmetic_v<T>

bool IsEmpty(T v) {
    return v == T{};
}

inline bool IsEmpty(const Json& v) {
    return v.is_null();
}

template <class T> bool IsEmpty(const std::optional<T>& v) {
    return !v.has_value();
}

template <class T> bool IsEmpty(const std::vector<T>& v) {
    return v.empty();
}

template <class T> bool IsEmpty(const std::map<std::string, T>& v) {
    return v.empty();
}

template <class T>

requires(!std::is_arithmetic_v<T>) bool IsEmpty(const T&) {
    return false;
}

// ---- the two visitors a record's describe function is run with ----

class JsonReader {
public:
    explicit JsonReader(const Json& j) : m_json(j) {}

    template <class T> void operator()(std::string_view key, T& member, Omit = kAlways) {
        const Json* value = FindMember(m_json, key);
        if (value == nullptr || value->is_null()) {
            return;
        }
        try {
            ReadValue(*value, member);
        } catch (const JsonReadError& e) {
            throw e.Within(key);
        }
    }

private:
    const Json& m_json;
};

class JsonWriter {
public:
    explicit JsonWriter(Json& j) : m_json(j) {}

    template <class T> void operator()(std::string_view key, const T& member, Omit omit = kAlways) {
        if (omit == kOmitEmpty && IsEmpty(member)) {
            return;
        }
        m_json[std::string(key)] = WriteValue(member);
    }

private:
    Json& m_json;
};

template <class T, class Describe> void ReadRecord(const Json& j, T& record, Describe describe) {
    codec::Expect(j, j.is_object(), "object");
    JsonReader reader(j);
    describe(reader, record);
}

template <class T, class Describe> void WriteRecord(Json& j, const T& record, Describe describe) {
    j = Json::object();
    JsonWriter writer(j);
    // describe takes a mutable record so one function serves both directions; the
    // writer only reads the members.
    describe(writer, const_cast<T&>(record));
}

// Declares the two codec functions of a record (in the record's namespace).
#define QUORVEX_JSON_DECLARE(Type)                                                                 \
    void from_json(const ::quorvex::Json& j, Type& v);                                             \
    void to_json(::quorvex::Json& j, const Type& v)

// Defines them from a `template <class V> void describe(V& v, Type& r)` in scope.
#define QUORVEX_JSON_DEFINE(Type)                                                                  \
    void from_json(const ::quorvex::Json& j, Type& v) {                                            \
        ::quorvex::jira::ReadRecord(j, v, [](auto& visitor, Type& r) { describe(visitor, r); });   \
    }                                                                                              \
    void to_json(::quorvex::Json& j, const Type& v) {                                              \
        ::quorvex::jira::WriteRecord(j, v, [](auto& visitor, Type& r) { describe(visitor, r); });  \
    }

// Reads an already parsed value into out; a null leaves out unchanged.
template <class T> Status FromJson(const Json& j, T& out) {
    if (j.is_null()) {
        return {};
    }
    try {
        ReadValue(j, out);
    } catch (const JsonReadError& e) {
        return Fail(std::string("json: cannot decode: ") + e.what());
    }
    return {};
}

// Parses text and reads it into out; the whole answer fails on any mismatch.
template <class T> Status Decode(std::string_view text, T& out) {
    auto j = QUORVEX_TRY(DecodeJSON(text));
    return FromJson(j, out);
}

template <class T> Json ToJson(const T& v) {
    return WriteValue(v);
}

} // namespace quorvex::jira
