/*
 * Turns one YAML file into a JSON tree and answers lookups against it by dotted path. ReadFile
 * reads the file, up to a size limit, and hands the text to Parse. Parse checks aliases, loads the
 * YAML with yaml-cpp and converts it with yamlToJson, which folds mapping keys to lower case and
 * types plain scalars by YAML 1.1 rules. While folding, it keeps each mapping's key order and each
 * key's written spelling. Get, GetString and Resolved first ask the environment lookup under the
 * upper-cased path, then the document. The rest decodes sync modes, pairs issue-type ids and
 * builds a server URL.
 */
#include "config/config.hpp"

#include "config/urls.hpp"
#include "config/yaml_guard.hpp"
#include "core/text.hpp"
#include "log/logger.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quorvex::config {
namespace {

// Environment variable names are the dotted path in upper case, e.g. "serverFrom.port" is looked
// up as "SERVERFROM.PORT".
std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(std::toupper(c));
    });
    return out;
}

// Always returns at least one part: "" gives {""}, "a..b" gives {"a","","b"}, and a trailing dot
// adds an empty last part.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        parts.emplace_back(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Keeps only whether the failure was a range overflow; the callers in this file ignore the flag.
std::optional<std::int64_t> parseInteger(std::string_view text, bool& outOfRange) {
    std::string why;
    auto v = ParseInteger(text, why);
    outOfRange = why == "value out of range";
    return v;
}

// The character filter keeps strtod from accepting "inf", "nan" or hex forms. The end check
// rejects partial reads such as "1.2.3" (stops at the second dot) or "+-1" (reads nothing).
std::optional<double> parseFloat(std::string_view s) {
    if (s.empty() || s.find_first_not_of("0123456789.eE+-") != std::string_view::npos
        || s.find_first_of("0123456789") == std::string_view::npos) {
        return std::nullopt;
    }
    std::string copy(s);
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return d;
}

// A plain (unquoted) scalar typed by YAML 1.1 rules.
Json resolvePlain(const std::string& s) {
    // The order matters: null words, then booleans, then infinities, then numbers. So "yes" and
    // "off" become booleans and an empty scalar becomes null.
    static const char* const kNull[] = {"", "~", "null", "Null", "NULL"};
    static const char* const kTrue[] = {
        "true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
    static const char* const kFalse[] = {
        "false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"};
    for (const char* w : kNull) {
        if (s == w) {
            return nullptr;
        }
    }
    for (const char* w : kTrue) {
        if (s == w) {
            return true;
        }
    }
    for (const char* w : kFalse) {
        if (s == w) {
            return false;
        }
    }
    if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
        return std::numeric_limits<double>::infinity();
    }
    if (s == "-.inf" || s == "-.Inf" || s == "-.INF") {
        return -std::numeric_limits<double>::infinity();
    }
    // Text that cannot start a number (e.g. "abc") stays text without any numeric attempt. ".nan"
    // fails both parsers and also stays text.
    if (s.empty() || std::string_view("+-.0123456789").find(s[0]) == std::string_view::npos) {
        return s;
    }
    bool outOfRange = false;
    // Integers are tried before floats, so "010" becomes 8 (octal) and "1_000" becomes 1000. An
    // integer too large for int64, such as "99999999999999999999", falls through to parseFloat and
    // becomes 1e20.
    if (auto i = parseInteger(s, outOfRange)) {
        return *i;
    }
    if (auto d = parseFloat(s)) {
        return *d;
    }
    return s;
}

Json scalarToJson(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    const std::string& text = node.Scalar();
    // "!" is the non-specific tag that quoted scalars carry, so quoted "yes" or "010" stays text.
    if (tag == "!" || tag == "tag:yaml.org,2002:str" || tag == "!!str") {
        return text;
    }
    return resolvePlain(text);
}

// What the folding of keys loses, kept for the messages and lookups that need it: the key
// order of every folded mapping under its folded dotted path, and every folded key path's key
// as the file writes it.
struct KeyRecord {
    std::map<std::string, std::vector<std::string>> order;
    std::map<std::string, std::string> written;
};

// fold: mapping keys to lower case; lists stop the folding below them. What folding loses
// goes to record (nullptr: not recorded).
Json yamlToJson(const YAML::Node& node, bool fold, const std::string& path, KeyRecord* record) {
    switch (node.Type()) {
    case YAML::NodeType::Scalar:
        return scalarToJson(node);
    case YAML::NodeType::Sequence: {
        Json arr = Json::array();
        for (const auto& item : node) {
            // List items are converted without folding or recording, so mappings inside lists keep
            // their keys as written.
            arr.push_back(yamlToJson(item, false, {}, nullptr));
        }
        return arr;
    }
    case YAML::NodeType::Map: {
        Json obj = Json::object();
        for (const auto& kv : node) {
            const std::string written =
                kv.first.IsScalar() ? kv.first.Scalar() : YAML::Dump(kv.first);
            const std::string key = fold ? ToLower(written) : written;
            const std::string childPath = path.empty() ? key : path + "." + key;
            // When two keys fold to the same text ("Host" and "host"), only the first is recorded
            // for order and spelling, but the assignment below lets the later value win.
            if (record != nullptr && !obj.contains(key)) {
                record->order[path].push_back(key);
                record->written.emplace(childPath, written);
            }
            // The record is passed on only while folding, so nothing under a list is recorded.
            obj[key] = yamlToJson(kv.second, fold, childPath, fold ? record : nullptr);
        }
        return obj;
    }
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        break;
    }
    return nullptr;
}

// Finds path[i..] below node, trying the longest run of parts first so that keys
// containing dots are found too.
const Json* search(const Json& node, const std::vector<std::string>& path, size_t i) {
    if (i == path.size()) {
        return &node;
    }
    // Joins the longest run of parts first and backtracks when the deeper search fails. For
    // ["a","b","c"] it tries key "a.b.c", then "a.b", then "a".
    for (size_t end = path.size(); end > i; --end) {
        std::string key = path[i];
        for (size_t k = i + 1; k < end; ++k) {
            key += "." + path[k];
        }
        if (node.is_object()) {
            if (auto it = node.find(key); it != node.end()) {
                if (const Json* found = search(*it, path, end)) {
                    return found;
                }
            }
        } else if (node.is_array() && end == i + 1) {
            bool outOfRange = false;
            auto index = parseInteger(key, outOfRange);
            if (index && *index >= 0 && static_cast<size_t>(*index) < node.size()) {
                if (const Json* found = search(node[static_cast<size_t>(*index)], path, end)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

void flatten(const Json& node,
             const std::string& prefix,
             std::vector<std::pair<std::string, Json>>& out) {
    // Only objects are descended into; arrays, scalars and nulls are leaves, and an empty object
    // adds nothing. A key containing dots is joined into the path, so setPath later splits it into
    // levels.
    for (auto it = node.begin(); it != node.end(); ++it) {
        std::string key = prefix.empty() ? it.key() : prefix + "." + it.key();
        if (it->is_object()) {
            flatten(*it, key, out);
        } else {
            out.emplace_back(key, *it);
        }
    }
}

void setPath(Json& root, const std::string& path, Json value) {
    Json* node = &root;
    for (const auto& part : splitPath(path)) {
        // A non-object on the way is replaced by an object. A leaf "a" = 1 followed by "a.b" = 2
        // leaves {"a":{"b":2}}.
        if (!node->is_object()) {
            *node = Json::object();
        }
        node = &(*node)[part];
    }
    *node = std::move(value);
}

} // namespace

std::optional<std::int64_t> ParseInteger(std::string_view text, std::string& why) {
    // Underscores are dropped anywhere, so "_" alone becomes empty and fails as invalid syntax.
    std::string s;
    for (char c : text) {
        if (c != '_') {
            s += c;
        }
    }
    bool negative = false;
    size_t i = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    int base = 10;
    // A 0 followed by more characters selects a base: "0x1F" is 31, "0b101" is 5, "0o17" and "017"
    // are both 15. A lone "0" stays decimal. "09" fails, because 9 is not an octal digit.
    if (s.size() - i > 1 && s[i] == '0') {
        char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 8;
        i += (p == 'x' || p == 'o' || p == 'b') ? 2 : 1;
    }
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, base);
    // i >= s.size() catches a sign or prefix with no digits, such as "-" or "0x". A second sign
    // ("--1") stops from_chars and fails here too.
    if (i >= s.size() || ptr != s.data() + s.size()) {
        why = "invalid syntax";
        return std::nullopt;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
        why = "value out of range";
        return std::nullopt;
    }
    if (negative) {
        return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::string> ProcessEnv(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    // An empty variable counts as unset, so it never blanks a value from the file.
    if (v == nullptr || *v == '\0') {
        return std::nullopt;
    }
    return std::string(v);
}

Result<Settings> Settings::Parse(std::string_view yaml, EnvLookup env) {
    Settings s;
    s.m_env = std::move(env);
    // Aliases share nodes in the parsed tree; converting it follows every alias, so a
    // cycle would recurse without end and a nested alias bomb would expand without bound.
    QUORVEX_TRY(CheckYAMLAliases(yaml));
    try {
        YAML::Node root = YAML::Load(std::string(yaml));
        // An empty document gives Settings with an empty object and the given environment lookup.
        if (root.IsNull() || !root.IsDefined()) {
            return s;
        }
        if (!root.IsMap()) {
            return Error("the top level of the file must be a mapping", YAMLError{});
        }
        KeyRecord record;
        // The top level is folded with the empty path, so the top-level key order is stored under
        // "".
        s.m_doc = yamlToJson(root, true, {}, &record);
        s.m_keyOrder = std::move(record.order);
        s.m_writtenKeys = std::move(record.written);
    } catch (const YAML::Exception& e) {
        return Error(e.what(), YAMLError{});
    }
    return s;
}

Result<Settings> Settings::ReadFile(const std::string& path, EnvLookup env) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Fail(Sprintf("open %s: %s", path, std::strerror(errno)));
    }
    // Read in pieces and stop past the limit: a log file or a device named by mistake must
    // not be read whole.
    std::string text;
    char chunk[64 * 1024];
    // The loop reads at most one chunk past the limit, which is enough to detect an oversized file
    // without reading it whole.
    while (in && text.size() <= kMaxDocumentBytes) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<size_t>(in.gcount()));
    }
    // Only bad() counts as a read error; the final short read sets eof and fail, which is normal.
    if (in.bad()) {
        return Fail(Sprintf("read %s: %s", path, std::strerror(errno)));
    }
    if (text.size() > kMaxDocumentBytes) {
        return Fail(
            Sprintf("read %s: the file is larger than %d MiB", path, kMaxDocumentBytes >> 20));
    }
    return Parse(text, std::move(env));
}

std::optional<Json> Settings::Get(std::string_view path) const {
    if (m_env) {
        // A value from the environment is always text: SERVERFROM.PORT=8080 gives "8080", not the
        // number.
        if (auto v = m_env(upper(path))) {
            return Json(*v);
        }
    }
    // The path is folded to match the keys folded at load time; dotted keys are still found
    // through search.
    const Json* found = search(m_doc, splitPath(ToLower(path)), 0);
    if (found == nullptr) {
        return std::nullopt;
    }
    return *found;
}

std::string Settings::GetString(std::string_view path) const {
    auto v = Get(path);
    if (!v || v->is_object() || v->is_array()) {
        return "";
    }
    return JSONText(*v);
}

Json Settings::Resolved() const {
    std::vector<std::pair<std::string, Json>> leaves;
    flatten(m_doc, "", leaves);
    Json out = Json::object();
    for (auto& [path, value] : leaves) {
        // Only leaves the file holds are overridden. A variable for a key missing from the file is
        // ignored here, even though Get would return it.
        if (m_env) {
            if (auto v = m_env(upper(path))) {
                value = *v;
            }
        }
        setPath(out, path, std::move(value));
    }
    return out;
}

std::vector<std::string> Settings::KeysInFileOrder(std::string_view path) const {
    // The path is folded before the lookup; the top-level mapping is found under "".
    auto it = m_keyOrder.find(ToLower(path));
    return it == m_keyOrder.end() ? std::vector<std::string>{} : it->second;
}

std::string Settings::WrittenKey(std::string_view foldedPath) const {
    auto it = m_writtenKeys.find(std::string(foldedPath));
    if (it != m_writtenKeys.end()) {
        return it->second;
    }
    const size_t dot = foldedPath.rfind('.');
    return std::string(dot == std::string_view::npos ? foldedPath : foldedPath.substr(dot + 1));
}

std::vector<std::pair<std::string, const Workflow*>> WorkflowStatusMapping::InFileOrder() const {
    std::vector<std::pair<std::string, const Workflow*>> ordered;
    // Names in workflowOrder that have no workflow are skipped; the rest of the workflows follow
    // in the map's sorted order.
    for (const std::string& name : workflowOrder) {
        if (auto it = workflows.find(name); it != workflows.end()) {
            ordered.emplace_back(name, &it->second);
        }
    }
    for (const auto& [name, workflow] : workflows) {
        if (std::ranges::find(workflowOrder, name) == workflowOrder.end()) {
            ordered.emplace_back(name, &workflow);
        }
    }
    return ordered;
}

SyncMode SyncModeOf(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? SyncMode::TwoWay : SyncMode::OneWay;
    }
    // The texts are matched case-sensitively, so "Two-Way" is Unknown. Null, numbers, lists and
    // mappings fall to OneWay below.
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s == "two-way") {
            return SyncMode::TwoWay;
        }
        if (s == "one-way") {
            return SyncMode::OneWay;
        }
        if (s == "disabled") {
            return SyncMode::Disabled;
        }
        return SyncMode::Unknown;
    }
    return SyncMode::OneWay;
}

std::map<std::string, std::string>
MapIssueTypeConfig(const std::map<std::string, std::string>& from,
                   const std::map<std::string, std::string>& to) {
    std::map<std::string, std::string> result;
    // Example: from {"Bug":"1"} and to {"bug":"10"} gives {"1":"10"}. The first case-insensitive
    // match in to's sorted order is used. An empty target id drops the pair. If two labels share a
    // source id, the later label's target replaces the earlier.
    for (const auto& [key, value] : from) {
        std::string folded = ToLower(key);
        // "_ignore_" is compared exactly as written.
        if (value == "_ignore_") {
            log::Info(Sprintf("Type '%s' will be ignored", folded));
            continue;
        }
        for (const auto& [toKey, toValue] : to) {
            if (EqualFold(toKey, folded)) {
                if (!toValue.empty()) {
                    result[value] = toValue;
                }
                break;
            }
        }
    }
    return result;
}

std::string Server::GetServerURL() const {
    return BuildURL(*this).String();
}

} // namespace quorvex::config
