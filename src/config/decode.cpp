// Lenient decoding of the loaded file into the Config records: numbers, booleans and
// texts convert into each other the way hand-written YAML needs, and every value that
// cannot be converted is reported by its key path.
#include "config/config.hpp"
#include "config/known_keys.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvex::config {
namespace {

// The field lists of the records, in declared order, with their YAML keys.
template <class F> void fields(Auth& r, F&& f) {
    // Each fields overload passes every YAML key with a reference to its member to f, so the same
    // list drives both decoding and the known-key tree; a member left out here is neither decoded
    // nor accepted as a known key.
    f("personalAccessToken", r.personalAccessToken);
    f("username", r.username);
    f("password", r.password);
    f("accountId", r.accountId);
}

template <class F> void fields(CustomFields& r, F&& f) {
    f("amUser", r.amUser);
    f("amType", r.amType);
    f("amFloorOfficeKey", r.amFloorOfficeKey);
    f("amName", r.amName);
    f("abteilungen", r.abteilungen);
    f("amRole", r.amRole);
    f("amDateJoin", r.amDateJoin);
    f("amDateLeave", r.amDateLeave);
    f("imApplication", r.imApplication);
    f("sapId", r.sapId);
    f("epicStatus", r.epicStatus);
    f("epicName", r.epicName);
    f("epicLink", r.epicLink);
    f("requestType", r.requestType);
}

template <class F> void fields(LinkTypes& r, F&& f) {
    f("employee", r.employee);
}

template <class F> void fields(ServiceDesk& r, F&& f) {
    f("id", r.id);
    f("requestTypes", r.requestTypes);
}

template <class F> void fields(SyncPeopleFields& r, F&& f) {
    f("assignee", r.assignee);
    f("reporter", r.reporter);
}

template <class F> void fields(LabelsOptions& r, F&& f) {
    f("overrideTargetLabels", r.overrideTargetLabels);
}

template <class F> void fields(VersionOptions& r, F&& f) {
    f("overrideTargetVersions", r.overrideTargetVersions);
}

template <class F> void fields(SyncOtherSystemFieldsList& r, F&& f) {
    f("fixVersion", r.fixVersion);
    f("affectsVersion", r.affectsVersion);
    f("security", r.security);
    f("component", r.component);
    f("labels", r.labels);
    f("labelsOptions", r.labelsOptions);
    f("fixVersionOptions", r.fixVersionOptions);
    f("affectsVersionOptions", r.affectsVersionOptions);
}

template <class F> void fields(Component& r, F&& f) {
    f("id", r.id);
    f("name", r.name);
    f("self", r.self);
}

// The default components are checked on every new issue, where a wrong shape gets a
// message showing the right one; here it must not keep the whole file from loading.
struct DefaultComponents {
    // Holds a reference into the record, so decoding through it writes straight into
    // MappingWithDefaultValue::components.
    std::vector<Component>& list;
};

template <class F> void fields(MappingWithDefaultValue& r, F&& f) {
    f("description", r.description);
    // Wrapping the vector makes overload resolution pick the DefaultComponents versions of decode
    // and keysOf instead of the general vector ones.
    DefaultComponents components{r.components};
    f("components", components);
}

template <class F> void fields(OtherSystemFieldMapping& r, F&& f) {
    f("useDefaultOverActualField", r.useDefaultOverActualField);
    f("mappingWithDefaultValue", r.mappingWithDefaultValue);
    f("securityMapping", r.securityMapping);
}

template <class F> void fields(PrioritiesFieldMapping& r, F&& f) {
    f("fieldTo", r.fieldTo);
}

template <class F> void fields(Server& r, F&& f) {
    f("host", r.host);
    f("issueLinkURL", r.issueLinkURL);
    f("port", r.port);
    f("scheme", r.scheme);
    f("path", r.path);
    f("proxyServer", r.proxyServer);
    f("caFile", r.caFile);
    f("projectkey", r.projectkey);
    f("auth", r.auth);
    f("customFields", r.customFields);
    f("linkTypes", r.linkTypes);
    f("errorProjectKey", r.errorProjectKey);
    f("errorProjectReporter", r.errorProjectReporter);
    f("defaultComponentId", r.defaultComponentId);
    f("destinationProjectKey", r.destinationProjectKey);
    f("dummyUsername", r.dummyUsername);
    f("activeTransitionID", r.activeTransitionID);
    f("activeStatusID", r.activeStatusID);
    f("issueTypes", r.issueTypes);
    f("requestTypes", r.requestTypes);
    f("isJiraServiceDesk", r.isJiraServiceDesk);
    f("serviceDesk", r.serviceDesk);
    f("createTargetRemoteLink", r.createTargetRemoteLink);
    f("userMappingEnabled", r.userMappingEnabled);
    f("syncPeopleFields", r.syncPeopleFields);
    f("syncOtherSystemFields", r.syncOtherSystemFields);
    f("syncOtherSystemFieldsList", r.syncOtherSystemFieldsList);
    f("otherSystemFieldMapping", r.otherSystemFieldMapping);
    f("syncIssueKeyOnSummary", r.syncIssueKeyOnSummary);
    f("syncComments", r.syncComments);
    f("syncAttachments", r.syncAttachments);
    f("syncPriorities", r.syncPriorities);
    f("prioritiesFieldMapping", r.prioritiesFieldMapping);
    f("syncWorkflowStatus", r.syncWorkflowStatus);
    f("syncCustomFields", r.syncCustomFields);
    f("isCloud", r.isCloud);
    f("attachmentTimeoutMinutes", r.attachmentTimeoutMinutes);
    f("maxRequestsPerSecond", r.maxRequestsPerSecond);
    f("getIssueByIssuekeyCustomfield", r.getIssueByIssuekeyCustomfield);
    f("removeIssueKeyFromSummary", r.removeIssueKeyFromSummary);
}

template <class F> void fields(Bookmark& r, F&& f) {
    f("startAt", r.startAt);
    f("from", r.from);
    f("to", r.to);
}

template <class F> void fields(Transition& r, F&& f) {
    // The YAML key "default" is stored in default_, as default is a C++ keyword.
    f("default", r.default_);
    f("transitions", r.transitions);
}

template <class F> void fields(Workflow& r, F&& f) {
    f("issueTypes", r.issueTypes);
    f("sourceToTarget", r.sourceToTarget);
    f("targetToSource", r.targetToSource);
}

template <class F> void fields(WorkflowStatusMapping& r, F&& f) {
    f("workflows", r.workflows);
}

template <class F> void fields(ServerPriority& r, F&& f) {
    f("enabled", r.enabled);
    f("server", r.server);
}

template <class F> void fields(LatestStatusChangePriority& r, F&& f) {
    f("enabled", r.enabled);
}

template <class F> void fields(ConflictResolution& r, F&& f) {
    f("serverPriority", r.serverPriority);
    f("latestStatusChangePriority", r.latestStatusChangePriority);
}

template <class F> void fields(WorkflowStatus& r, F&& f) {
    f("enabled", r.enabled);
    f("ignoreUnmappedTransitions", r.ignoreUnmappedTransitions);
    f("direction", r.direction);
    f("mappings", r.mappings);
    f("conflictResolution", r.conflictResolution);
}

template <class F> void fields(SyncSettings& r, F&& f) {
    f("workflowStatus", r.workflowStatus);
    f("fullSync", r.fullSync);
    f("jobs", r.jobs);
}

template <class F> void fields(Config& r, F&& f) {
    f("serverFrom", r.serverFrom);
    f("serverTo", r.serverTo);
    f("bookmark", r.bookmark);
    f("migrateAMServer", r.migrateAMServer);
    f("migrateAmBookmark", r.migrateAmBookmark);
    f("pushJQL", r.pushJQL);
    f("isProbingEnabled", r.isProbingEnabled);
    f("syslogEndpoint", r.syslogEndpoint);
    f("syncSettings", r.syncSettings);
}

// A type counts as a Record exactly when a fields overload accepts it; the constraint keeps the
// record overloads of keysOf and decode apart from the vector, map and scalar ones.
template <class R>
concept Record = requires(R& r) {
    fields(r, [](const char*, auto&) {});
};

// What each member holds, for the list of known keys.
KeyNode keysOf(std::string&);
// Declared ahead so the templates below can call each other recursively, e.g. for a record holding
// a vector of records.
KeyNode keysOf(bool&);
KeyNode keysOf(std::int64_t&);
KeyNode keysOf(Json&);
KeyNode keysOf(DefaultComponents& components);
template <class T> KeyNode keysOf(std::vector<T>&);
template <class T> KeyNode keysOf(std::map<std::string, T>&);
template <Record R> KeyNode keysOf(R& r);

KeyNode keyKind(KeyNode::Kind kind) {
    // Only the kind is set; byPath stays as a default-constructed KeyNode has it, unlike the nodes
    // built in known_keys.cpp.
    KeyNode node;
    node.kind = kind;
    return node;
}

KeyNode keysOf(std::string&) {
    return keyKind(KeyNode::Kind::Text);
}

KeyNode keysOf(bool&) {
    return keyKind(KeyNode::Kind::Boolean);
}

KeyNode keysOf(std::int64_t&) {
    return keyKind(KeyNode::Kind::Integer);
}

KeyNode keysOf(Json&) {
    return keyKind(KeyNode::Kind::Any);
}

KeyNode keysOf(DefaultComponents& components) {
    return keysOf(components.list);
}

template <class T> KeyNode keysOf(std::vector<T>&) {
    // The entry's keys depend only on its type, so a default-constructed T describes every
    // element; for std::vector<Component> this gives a List whose entry is a Record of id, name
    // and self.
    T entry{};
    KeyNode node = keyKind(KeyNode::Kind::List);
    node.entry = std::make_shared<const KeyNode>(keysOf(entry));
    return node;
}

template <class T> KeyNode keysOf(std::map<std::string, T>&) {
    T entry{};
    KeyNode node = keyKind(KeyNode::Kind::Map);
    node.entry = std::make_shared<const KeyNode>(keysOf(entry));
    return node;
}

template <Record R> KeyNode keysOf(R& r) {
    KeyNode node = keyKind(KeyNode::Kind::Record);
    // Children keep the declared order of fields, which is also the order nearest() tries them in.
    fields(r, [&](const char* key, auto& member) { node.keys.emplace_back(key, keysOf(member)); });
    return node;
}

// These names appear in the decode error messages, e.g. a list is reported as "slice"; null and
// any other type give "nil".
std::string kindOf(const Json& v) {
    switch (v.type()) {
    case Json::value_t::object:
        return "map";
    case Json::value_t::array:
        return "slice";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "int";
    case Json::value_t::number_float:
        return "float64";
    default:
        return "nil";
    }
}

// Every conversion failure is collected in errors instead of stopping at the first, so one load
// reports all bad values; a member whose input is missing, null or unconvertible keeps its
// previous value.
class Decoder {
public:
    std::vector<std::string> errors;

    // Json members take the input as it is and never add an error.
    void decode(const Json& in, const std::string& /*name*/, Json& out) { out = in; }

    // Booleans become "1" or "0" and numbers their JSON text, so 123 and "123" decode alike for a
    // text member; maps and lists are errors.
    void decode(const Json& in, const std::string& name, std::string& out) {
        if (in.is_string()) {
            out = in.get<std::string>();
        } else if (in.is_boolean()) {
            out = in.get<bool>() ? "1" : "0";
        } else if (in.is_number()) {
            out = JSONText(in);
        } else {
            unconvertible(in, name, "string");
        }
    }

    void decode(const Json& in, const std::string& name, bool& out) {
        if (in.is_boolean()) {
            out = in.get<bool>();
        } else if (in.is_number()) {
            // Any nonzero number is true, including 0.5; only 0 and 0.0 are false.
            out = in.get<double>() != 0;
        } else if (in.is_string()) {
            // Only these exact spellings are accepted, so "yes" or "TrUe" is an error, and an
            // empty string counts as false.
            static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
            static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False", ""};
            const auto& s = in.get_ref<const std::string&>();
            if (std::ranges::find(kTrue, s) != std::end(kTrue)) {
                out = true;
            } else if (std::ranges::find(kFalse, s) != std::end(kFalse)) {
                out = false;
            } else {
                errors.push_back(
                    Sprintf("cannot parse '%s' as bool: parsing %q: invalid syntax", name, s));
            }
        } else {
            unconvertible(in, name, "bool");
        }
    }

    void decode(const Json& in, const std::string& name, std::int64_t& out) {
        if (in.is_number_integer()) {
            out = in.get<std::int64_t>();
        } else if (in.is_number_float()) {
            // A number beyond the integer range (5e119) has no integer value to cut it to.
            const double d = in.get<double>();
            // Floats are cut toward zero, e.g. 3.9 gives 3 and -3.9 gives -3; the bounds -2^63
            // inclusive and 2^63 exclusive are exact as doubles, so the cast stays in range, and
            // NaN and infinities fail isfinite.
            if (std::isfinite(d) && d >= -0x1p63 && d < 0x1p63) {
                out = static_cast<std::int64_t>(d);
            } else {
                errors.push_back(Sprintf(
                    "cannot parse '%s' as int: parsing %q: value out of range", name, in.dump()));
            }
        } else if (in.is_boolean()) {
            // true becomes 1 and false 0.
            out = in.get<bool>() ? 1 : 0;
        } else if (in.is_string()) {
            const auto& s = in.get_ref<const std::string&>();
            std::string why;
            // An empty string decodes to 0 without an error, as the bool decode reads "" as false.
            if (s.empty()) {
                out = 0;
            } else if (auto v = ParseInteger(s, why)) {
                out = *v;
            } else {
                errors.push_back(Sprintf("cannot parse '%s' as int: parsing %q: %s", name, s, why));
            }
        } else {
            unconvertible(in, name, "int");
        }
    }

    void decode(const Json& in, const std::string& name, DefaultComponents& out) {
        // Anything other than a list made only of maps is passed over with no error and the
        // previous components stay; an empty list passes all_of and so clears them.
        const bool listOfMaps =
            in.is_array() && std::ranges::all_of(in, [](const Json& e) { return e.is_object(); });
        if (listOfMaps) {
            decode(in, name, out.list);
        }
    }

    template <class T> void decode(const Json& in, const std::string& name, std::vector<T>& out) {
        if (in.is_array()) {
            // Clearing before resizing makes every element start default-constructed, so an
            // element given as null stays T{} instead of keeping an old value.
            out.clear();
            out.resize(in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                decodeValue(in[i], Sprintf("%s[%d]", name, i), out[i]);
            }
        } else if (in.is_object()) {
            // An empty map counts as an empty section and clears the list quietly; a non-empty map
            // is reported and still clears it.
            if (!in.empty()) {
                errors.push_back(
                    Sprintf("'%s': source data must be an array or slice, got map", name));
            }
            out.clear();
        } else {
            // A single value stands for a one-element list.
            out.assign(1, T{});
            // E.g. a scalar x under key k decodes as the list [x], with any error named k[0].
            decodeValue(in, name + "[0]", out[0]);
        }
    }

    template <class T>
    void decode(const Json& in, const std::string& name, std::map<std::string, T>& out) {
        // Entries are merged into out: keys already there but absent from the input survive, and
        // each listed key is decoded over its current value, starting from T{} when new.
        if (in.is_object()) {
            for (auto it = in.begin(); it != in.end(); ++it) {
                decodeValue(*it, Sprintf("%s[%s]", name, it.key()), out[it.key()]);
            }
        } else if (in.is_array() && in.empty()) {
            out.clear();
        } else {
            errors.push_back(Sprintf("'%s' expected a map, got '%s'", name, kindOf(in)));
        }
    }

    template <Record R> void decode(const Json& in, const std::string& name, R& out) {
        if (!in.is_object()) {
            errors.push_back(Sprintf("'%s' expected a map, got '%s'", name, kindOf(in)));
            return;
        }
        // Input keys not listed in fields are passed over here; UnknownKeys reports them.
        fields(out, [&](const char* key, auto& member) {
            if (const Json* v = FindMember(in, key)) {
                // Paths are dotted, e.g. serverFrom.auth.username; top-level members get their
                // bare key because the root is decoded with an empty name.
                decodeValue(*v, name.empty() ? key : name + "." + key, member);
            }
        });
    }

    // A missing or null value leaves the member as it was.
    template <class T> void decodeValue(const Json& in, const std::string& name, T& out) {
        if (in.is_null()) {
            return;
        }
        decode(in, name, out);
    }

private:
    void unconvertible(const Json& in, const std::string& name, std::string_view type) {
        // Credentials never reach the log, not even misspelt ones.
        bool secret = name.find(".auth.") != std::string::npos;
        // The check matches members below auth, e.g. serverFrom.auth.password; only the value text
        // is replaced, the path and both kinds are still reported.
        errors.push_back(
            Sprintf("'%s' expected type '%s', got unconvertible type '%s', value: '%s'",
                    name,
                    type,
                    kindOf(in),
                    secret ? "[redacted]" : EncodeJSON(in)));
    }
};

} // namespace

KeyNode RecordKeys() {
    // A default Config is enough because keysOf reads only the member types, not their values.
    Config config;
    return keysOf(config);
}

Status LoadConfig(Config& cfg, const Settings& settings) {
    Decoder decoder;
    // cfg is decoded in place, so members absent from the file keep whatever cfg already held.
    decoder.decode(settings.Resolved(), "", cfg);
    // The workflow order comes from the settings rather than the decoded map, so the file's order
    // of workflows is kept; it is set even when decoding failed.
    cfg.syncSettings.workflowStatus.mappings.workflowOrder =
        settings.KeysInFileOrder("syncSettings.workflowStatus.mappings.workflows");
    if (decoder.errors.empty()) {
        return {};
    }
    // Sorting gives the messages an order by their text, independent of member order; the same
    // sorted list is attached as DecodeErrors.
    std::ranges::sort(decoder.errors);
    std::string text = Sprintf("%d error(s) decoding:\n", decoder.errors.size());
    for (const auto& e : decoder.errors) {
        text += "\n* " + e;
    }
    return Fail(Wrap("loadConfig unable to decode into config struct",
                     Error(text, DecodeErrors{decoder.errors})));
}

} // namespace quorvex::config
