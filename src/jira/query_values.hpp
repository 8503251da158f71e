// How option records become query parameters: only the values that are set, and a list as
// one parameter per element. EncodeQuery (http/url.hpp) then writes the keys in order.
#pragma once

#include "http/url.hpp"

#include <concepts>
#include <string>
#include <vector>

namespace quorvex::jira::query {

inline void AddIf(http::QueryValues& q, const char* key, const std::string& v) {
    if (!v.empty()) {
        q.emplace_back(key, v);
    }
}

template <std::integral T>

requires(!std::same_as<T, bool>) void AddIf(http::QueryValues& q, const char* key, T v) {
    if (v != 0) {
        q.emplace_back(key, std::to_string(v));
    }
}

inline void AddIf(http::QueryValues& q, const char* key, bool v) {
    if (v) {
        q.emplace_back(key, "true");
    }
}

inline void AddEach(http::QueryValues& q, const char* key, const std::vector<std::string>& values) {
    for (const auto& v : values) {
        q.emplace_back(key, v);
    }
}

} // namespace quorvex::jira::query
