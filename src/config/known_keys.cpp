/*
 * Builds the tree of keys a config file may hold and walks the loaded document against it. The
 * tree starts from the records' own fields through RecordKeys(), then gains the sections read by
 * key path, whose nodes are marked byPath. KnownKeys() builds it once and shares it. findUnknown
 * reports keys absent from the tree, with a spelling suggestion chosen by a capped edit distance.
 * findWrongKinds checks value kinds only at byPath nodes. Both walks carry a Place that keeps the
 * path used for Settings lookups apart from the path shown in messages.
 */
#include "config/known_keys.hpp"

#include "core/text.hpp"
#include "log/logger.hpp"

#include <algorithm>

namespace quorvex::config {

KeyNode::KeyNode() = default;
KeyNode::~KeyNode() = default;
KeyNode::KeyNode(const KeyNode&) = default;
KeyNode::KeyNode(KeyNode&&) noexcept = default;
KeyNode& KeyNode::operator=(const KeyNode&) = default;
KeyNode& KeyNode::operator=(KeyNode&&) noexcept = default;

namespace {

using Kind = KeyNode::Kind;

// Every node built here has byPath set, which is what makes findWrongKinds check it; the nodes
// that come from RecordKeys are only given a kind.
KeyNode leaf(Kind kind) {
    KeyNode node;
    node.kind = kind;
    node.byPath = true;
    return node;
}

// entry describes each element of a Map or List.
KeyNode of(Kind kind, KeyNode entry) {
    KeyNode node = leaf(kind);
    node.entry = std::make_shared<const KeyNode>(std::move(entry));
    return node;
}

KeyNode record(std::vector<std::pair<std::string, KeyNode>> keys) {
    KeyNode node = leaf(Kind::Record);
    node.keys = std::move(keys);
    return node;
}

// Exact, case-sensitive match on the declared key; it returns null when the key is absent, so
// callers skip that section.
KeyNode* member(KeyNode& node, std::string_view key) {
    for (auto& [name, child] : node.keys) {
        if (name == key) {
            return &child;
        }
    }
    return nullptr;
}

// The sections of a server read by key path, beside its record fields.
void addPathSections(KeyNode& server) {
    // These sections are not among the Server fields, so without these nodes every key inside them
    // would be reported as unknown; Scalar values may be text or whole numbers.
    server.keys.emplace_back(
        "customFieldMapping",
        record({{"mapping", of(Kind::Map, leaf(Kind::Text))},
                {"mappingWithDefaultValue", of(Kind::Map, leaf(Kind::Scalar))}}));
    server.keys.emplace_back("workflowStatusFieldMapping",
                             record({{"mapping", of(Kind::Map, leaf(Kind::Scalar))}}));
    // prioritiesFieldMapping already exists as a record holding fieldTo; mapping is added beside
    // that field.
    if (KeyNode* priorities = member(server, "prioritiesFieldMapping")) {
        priorities->keys.emplace_back("mapping", of(Kind::Map, leaf(Kind::Scalar)));
    }
    // One node is copied into both assignee and reporter, which have the same shape.
    const KeyNode people =
        record({{"fieldTo", leaf(Kind::Text)}, {"userMapping", of(Kind::Map, leaf(Kind::Text))}});
    server.keys.emplace_back("userFieldMapping",
                             record({{"assignee", people}, {"reporter", people}}));
}

KeyNode buildKnownKeys() {
    KeyNode root = RecordKeys();
    // migrateAMServer is a Server record too, so it gets the same sections.
    for (const char* server : {"serverFrom", "serverTo", "migrateAMServer"}) {
        if (KeyNode* node = member(root, server)) {
            addPathSections(*node);
        }
    }
    // logs is accepted at the top level although Config has no such member.
    root.keys.emplace_back("logs",
                           record({{"directory", leaf(Kind::Text)}, {"file", leaf(Kind::Text)}}));
    return root;
}

std::string joined(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapping neighbours costs 1, e.g. "hsot" to "host", where plain insert, delete and
            // replace would need 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The known key of record closest to key, when it is close enough to be a slip of the pen.
std::optional<std::string> nearest(const KeyNode& record, const std::string& key) {
    // Both sides are lowercased, so case costs nothing: "PORT" is at distance 0 from "port".
    const std::string folded = ToLower(key);
    std::optional<std::string> best;
    size_t bestDistance = 0;
    for (const auto& [name, node] : record.keys) {
        const size_t distance = editDistance(folded, ToLower(name));
        // The allowance is a third of the known key's length, held between 1 and 3: "id" and
        // "host" allow 1, "username" 2, "projectkey" 3.
        const size_t allowed = std::clamp<size_t>(name.size() / 3, 1, 3);
        // Only a strictly smaller distance replaces the best, so on a tie the key declared first
        // is kept.
        if (distance <= allowed && (!best || distance < bestDistance)) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

// The keys of a mapping in file order (inside lists, where the order is not kept, sorted).
std::vector<std::string>
keysOf(const Json& node, const Settings& settings, const std::string& folded, bool inList) {
    if (!inList) {
        // An empty answer falls back to the node's own iteration order.
        auto ordered = settings.KeysInFileOrder(folded);
        if (!ordered.empty()) {
            return ordered;
        }
    }
    std::vector<std::string> keys;
    for (auto it = node.begin(); it != node.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

// Where the walk stands: the folded path (for the settings' lookups), the path shown in
// messages, and whether it is inside a list (whose keys are neither folded nor recorded).
struct Place {
    std::string folded;
    std::string shown;
    bool inList = false;

    Place child(const Settings& settings, const std::string& key, const std::string* known) const {
        Place next{joined(folded, key), "", inList};
        // The declared spelling is used when the key is known; inside lists the raw key is shown;
        // otherwise the settings give the key as written in the file.
        next.shown = joined(shown,
                            known != nullptr ? *known
                            : inList         ? key
                                             : settings.WrittenKey(next.folded));
        return next;
    }
};

void findUnknown(const Json& node,
                 const KeyNode& schema,
                 const Place& at,
                 const Settings& settings,
                 std::vector<std::string>& out) {
    // Only records can hold unknown keys; Map entries are open, so the walk only descends into
    // them, and Text, Any and other leaves end it.
    if (schema.kind == Kind::Record && node.is_object()) {
        for (const std::string& key : keysOf(node, settings, at.folded, at.inList)) {
            // Find needs a lowercased key, so the file's casing never makes a key unknown.
            const auto* known = schema.Find(ToLower(key));
            const Place next = at.child(settings, key, known ? &known->first : nullptr);
            if (known == nullptr) {
                const std::string written =
                    at.inList ? key : settings.WrittenKey(joined(at.folded, key));
                const auto near = nearest(schema, written);
                // E.g. serverFrom.hots gives "unknown key serverFrom.hots (did you mean
                // serverFrom.host?)".
                out.push_back(near ? Sprintf("unknown key %s (did you mean %s?)",
                                             next.shown,
                                             joined(at.shown, *near))
                                   : Sprintf("unknown key %s", next.shown));
                continue;
            }
            findUnknown(node.at(key), known->second, next, settings, out);
        }
    } else if (schema.kind == Kind::Map && schema.entry && node.is_object()) {
        for (const std::string& key : keysOf(node, settings, at.folded, at.inList)) {
            findUnknown(
                node.at(key), *schema.entry, at.child(settings, key, nullptr), settings, out);
        }
    } else if (schema.kind == Kind::List && schema.entry && node.is_array()) {
        for (size_t i = 0; i < node.size(); ++i) {
            // List items keep the parent's folded path with no index; only the shown path gets
            // [i], and inList makes their keys shown as written.
            Place item{at.folded, Sprintf("%s[%d]", at.shown, i), true};
            findUnknown(node[i], *schema.entry, item, settings, out);
        }
    }
}

std::string kindName(const Json& value) {
    if (value.is_object()) {
        return "a mapping";
    }
    if (value.is_array()) {
        return "a list";
    }
    if (value.is_boolean()) {
        return "a boolean";
    }
    if (value.is_number()) {
        return "a number";
    }
    // Null never arrives here from findWrongKinds, because fits accepts it first.
    return "a text";
}

// Whether value may stand where schema is expected; null and an empty list (an empty
// section) always may.
bool fits(const Json& value, const KeyNode& schema) {
    if (value.is_null() || (value.is_array() && value.empty())) {
        return true;
    }
    switch (schema.kind) {
    case Kind::Record:
    case Kind::Map:
        return value.is_object();
    case Kind::List:
        return value.is_array();
    case Kind::Text:
        // Numbers and booleans count as text here.
        return !value.is_object() && !value.is_array();
    case Kind::Scalar:
        // Floats and booleans are rejected, e.g. 1.5 or true as an entry of
        // workflowStatusFieldMapping.mapping.
        return value.is_string() || value.is_number_integer();
    case Kind::Boolean:
        return value.is_boolean();
    case Kind::Integer:
        return value.is_number_integer();
    case Kind::Any:
        break;
    }
    return true;
}

std::string wanted(Kind kind) {
    switch (kind) {
    case Kind::Record:
    case Kind::Map:
        return "a mapping";
    case Kind::List:
        return "a list";
    case Kind::Text:
        return "a text";
    case Kind::Scalar:
        return "a text or a whole number";
    case Kind::Boolean:
        return "a boolean";
    case Kind::Integer:
        return "a whole number";
    case Kind::Any:
        break;
    }
    return "anything";
}

void findWrongKinds(const Json& node,
                    const KeyNode& schema,
                    const Place& at,
                    const Settings& settings,
                    std::vector<std::string>& out) {
    // A misfit is reported once and its subtree is not walked; nodes without byPath are never
    // checked but are still walked through.
    if (schema.byPath && !fits(node, schema)) {
        out.push_back(
            Sprintf("%s holds %s; it must be %s", at.shown, kindName(node), wanted(schema.kind)));
        return;
    }
    // Lists are not descended into, so kinds inside list items are not checked here; unknown keys
    // are skipped because UnknownKeys reports them.
    if (schema.kind == Kind::Record && node.is_object()) {
        for (const std::string& key : keysOf(node, settings, at.folded, at.inList)) {
            if (const auto* known = schema.Find(ToLower(key))) {
                findWrongKinds(node.at(key),
                               known->second,
                               at.child(settings, key, &known->first),
                               settings,
                               out);
            }
        }
    } else if (schema.kind == Kind::Map && schema.entry && node.is_object()) {
        for (const std::string& key : keysOf(node, settings, at.folded, at.inList)) {
            findWrongKinds(
                node.at(key), *schema.entry, at.child(settings, key, nullptr), settings, out);
        }
    }
}

} // namespace

// folded must already be lowercase, since only the stored key is lowered here; the first match in
// declared order wins.
const std::pair<std::string, KeyNode>* KeyNode::Find(std::string_view folded) const {
    for (const auto& known : keys) {
        if (ToLower(known.first) == folded) {
            return &known;
        }
    }
    return nullptr;
}

const KeyNode& KnownKeys() {
    // Built on the first call only; C++ runs this initialization once even when threads call
    // together.
    static const KeyNode known = buildKnownKeys();
    return known;
}

std::vector<std::string> UnknownKeys(const Settings& settings) {
    std::vector<std::string> out;
    // The walk starts at the root with empty paths and outside any list.
    findUnknown(settings.Document(), KnownKeys(), {}, settings, out);
    return out;
}

std::vector<std::string> WrongKindsByPath(const Settings& settings) {
    std::vector<std::string> out;
    findWrongKinds(settings.Document(), KnownKeys(), {}, settings, out);
    return out;
}

// Unknown keys only produce warnings and do not stop loading.
void WarnUnknownKeys(const Settings& settings) {
    for (const std::string& line : UnknownKeys(settings)) {
        log::Warning(line);
    }
}

} // namespace quorvex::config
