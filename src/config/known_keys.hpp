// The keys a configuration file may hold: the fields of the records the file decodes into,
// and the sections read by key path. A key that is none of them is ignored by every reader,
// so a misspelt key (syncComent: disabled) would change nothing without a word: every
// command that reads the file warns about each such key, naming the nearest known one.
#pragma once

#include "config/config.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::config {

// What a key holds, and the keys known below it.
struct KeyNode {
    enum class Kind {
        Record,  // known keys only
        Map,     // keys of the user's choosing, each holding entry
        List,    // items, each holding entry
        Text,    // text (numbers and booleans are taken as their text)
        Boolean, // a boolean
        Integer, // a whole number
        Scalar,  // a text or a whole number
        Any,     // whatever the reader makes of it
    };

    // Out of line: a node holds nodes, and some compilers want the type complete before
    // they make its members' special functions.
    KeyNode();
    ~KeyNode();
    KeyNode(const KeyNode&);
    KeyNode(KeyNode&&) noexcept;
    KeyNode& operator=(const KeyNode&);
    KeyNode& operator=(KeyNode&&) noexcept;

    Kind kind = Kind::Any;
    // Record: the known keys, spelt as the documentation spells them.
    std::vector<std::pair<std::string, KeyNode>> keys;
    // Map and List: what every entry holds.
    std::shared_ptr<const KeyNode> entry;
    // Read by key path: the decoder of the records does not look at it.
    bool byPath = false;

    // The known key of a Record whose folded spelling is folded (nullptr when none).
    const std::pair<std::string, KeyNode>* Find(std::string_view folded) const;
};

// The fields of the Config record and the records below it, from the decoder's own field
// lists (so the two never disagree).
KeyNode RecordKeys();

// The whole file: the records' fields and the sections read by key path.
const KeyNode& KnownKeys();

// One line per key of the file that no reader knows, in file order, with the nearest known
// key at the same level when one is close: "unknown key serverFrom.syncComent (did you mean
// serverFrom.syncComments?)". Keys below an unknown key are not looked at.
std::vector<std::string> UnknownKeys(const Settings& settings);

// One line per value of a section read by key path whose kind is not the one its readers
// take ("serverFrom.customFieldMapping.mapping holds a list; it must be a mapping"). The
// record fields' kinds are the decoder's to report.
std::vector<std::string> WrongKindsByPath(const Settings& settings);

// Logs UnknownKeys at warning level.
void WarnUnknownKeys(const Settings& settings);

} // namespace quorvex::config
