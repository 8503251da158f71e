/*
 * Turns entries into lines in two forms: a JSON object of the entry's fields plus file, level, msg
 * and time keys, or a fixed key=value text line with the level upper-cased.
 */
#include "log/format.hpp"

#include "core/text.hpp"
#include "core/time_text.hpp"

#include <cctype>

namespace quorvex::log {
namespace {

std::string upperLevelName(Level level) {
    std::string name(LevelName(level));
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

} // namespace

Result<std::string> JSONFormatter::Format(const Entry& entry) const {
    Json data = Json::object();
    for (const auto& [name, value] : entry.fields) {
        // These four names would clash with the keys set below, so such fields go under
        // "fields.<name>" instead; a field "msg" becomes "fields.msg".
        if (name == "time" || name == "msg" || name == "level" || name == "file") {
            data["fields." + name] = value;
        } else {
            data[name] = value;
        }
    }
    if (entry.caller) {
        data["file"] = Sprintf("%s:%d", entry.caller->file, entry.caller->line);
    }
    data["level"] = LevelName(entry.level);
    data["msg"] = entry.message;
    data["time"] = FormatRFC3339Nano(entry.time, LocalOffset(entry.time));
    return EncodeJSON(data) + "\n";
}

Result<std::string> CustomFormatter::Format(const Entry& entry) const {
    std::string time;
    // An empty layout leaves time blank; any other layout gives the same RFC 3339 nanosecond text.
    if (!m_timeLayout.empty()) {
        time = FormatRFC3339Nano(entry.time, LocalOffset(entry.time));
    }
    std::string file = entry.caller ? Sprintf("file=\"%s\"", entry.caller->file) : "";
    return Sprintf("time=\"%s\" level=%s msg=\"%s\" %s\n",
                   time,
                   upperLevelName(entry.level),
                   entry.message,
                   file);
}

} // namespace quorvex::log
