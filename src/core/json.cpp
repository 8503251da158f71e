#include "core/json.hpp"

#include <cctype>

namespace quorvex {
namespace {

template <class J> std::string encode(const J& value, int indent = -1, char indentChar = ' ') {
    std::string raw =
        value.dump(indent, indentChar, false, nlohmann::detail::error_handler_t::replace);
    std::string out;
    out.reserve(raw.size());
    // The three characters can only occur inside string literals of the dump, so a
    // plain scan is safe.
    for (char c : raw) {
        switch (c) {
        case '<':
            out += "\\u003c";
            break;
        case '>':
            out += "\\u003e";
            break;
        case '&':
            out += "\\u0026";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string EncodeJSON(const Json& value) {
    return encode(value);
}

std::string EncodeJSON(const OrderedJson& value) {
    return encode(value);
}

std::string EncodeJSONIndented(const Json& value, char indentChar, int count) {
    return encode(value, count, indentChar);
}

namespace {

// Deeper documents are refused before parsing: copying, comparing or printing a value
// recurses once per level, and no answer Jira sends comes near this.
constexpr size_t kMaxJSONDepth = 512;
// The parser's message quotes the token it stopped in, which may be a whole unterminated
// string of a huge answer.
constexpr size_t kMaxErrorText = 200;

bool tooDeep(std::string_view text) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJSONDepth) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

Result<Json> DecodeJSON(std::string_view text) {
    if (tooDeep(text)) {
        return Fail("JSON nested deeper than " + std::to_string(kMaxJSONDepth) + " levels");
    }
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        std::string what = e.what();
        if (what.size() > kMaxErrorText) {
            what.resize(kMaxErrorText);
            what += "...";
        }
        return Fail(what);
    }
}

bool EqualFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

const Json* FindMember(const Json& obj, std::string_view key) {
    if (!obj.is_object()) {
        return nullptr;
    }
    if (auto it = obj.find(key); it != obj.end()) {
        return &*it;
    }
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (EqualFold(it.key(), key)) {
            return &it.value();
        }
    }
    return nullptr;
}

} // namespace quorvex
