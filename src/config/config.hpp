// The configuration: the records one YAML file decodes into (members carry the YAML
// keys), the loaded document with lookup by dotted key path and environment overrides,
// and the issue-type map builder.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::config {

struct Auth {
    std::string personalAccessToken;
    std::string username;
    std::string password;
    std::string accountId;
};

// The site's special custom field ids.
struct CustomFields {
    std::string amUser;
    std::string amType;
    std::string amFloorOfficeKey;
    std::string amName;
    std::string abteilungen;
    std::string amRole;
    std::string amDateJoin;
    std::string amDateLeave;
    std::string imApplication;
    std::string sapId;
    std::string epicStatus;
    std::string epicName;
    std::string epicLink;
    std::string requestType;
};

struct LinkTypes {
    std::string employee;
};

struct ServiceDesk {
    std::string id;
    std::map<std::string, std::string> requestTypes;
};

struct SyncPeopleFields {
    bool assignee = false;
    bool reporter = false;
};

struct LabelsOptions {
    bool overrideTargetLabels = false;
};

struct VersionOptions {
    bool overrideTargetVersions = false;
};

struct SyncOtherSystemFieldsList {
    bool fixVersion = false;
    bool affectsVersion = false;
    bool security = false;
    bool component = false;
    bool labels = false;
    LabelsOptions labelsOptions;
    VersionOptions fixVersionOptions;
    VersionOptions affectsVersionOptions;
};

struct Component {
    std::string id;
    std::string name;
    std::string self;
};

struct MappingWithDefaultValue {
    std::string description;
    std::vector<Component> components;
};

struct OtherSystemFieldMapping {
    bool useDefaultOverActualField = false;
    MappingWithDefaultValue mappingWithDefaultValue;
    std::map<std::string, std::string> securityMapping;
};

struct PrioritiesFieldMapping {
    std::string fieldTo;
};

// Pairs synced at once when neither the configuration nor the command line says.
inline constexpr std::int64_t kDefaultJobs = 4;
// The most pairs a run syncs at once: each holds a connection to both sites.
inline constexpr std::int64_t kMaxJobs = 64;
// A site's request budget per second when its configuration names none.
inline constexpr std::int64_t kDefaultRequestsPerSecond = 100;
inline constexpr std::int64_t kMaxRequestsPerSecond = 100000;

struct Server {
    std::string host;
    std::string issueLinkURL;
    std::int64_t port = 0;
    std::string scheme;
    std::string path;
    std::string proxyServer;
    // PEM file of certificate authorities trusted for this site besides the usual ones
    // (a company's own authority in front of Jira Server).
    std::string caFile;
    std::string projectkey;
    Auth auth;
    CustomFields customFields;
    LinkTypes linkTypes;
    std::string errorProjectKey;
    std::string errorProjectReporter;
    std::string defaultComponentId;
    std::string destinationProjectKey;
    std::string dummyUsername;
    std::string activeTransitionID;
    std::string activeStatusID;
    std::map<std::string, std::string> issueTypes;
    std::map<std::string, std::string> requestTypes;
    bool isJiraServiceDesk = false;
    ServiceDesk serviceDesk;
    bool createTargetRemoteLink = false;
    bool userMappingEnabled = false;
    SyncPeopleFields syncPeopleFields;
    bool syncOtherSystemFields = false;
    SyncOtherSystemFieldsList syncOtherSystemFieldsList;
    OtherSystemFieldMapping otherSystemFieldMapping;
    bool syncIssueKeyOnSummary = false;
    // Kept as the file typed it (boolean, text, number, ...): the type is part of the
    // meaning. Null when missing.
    Json syncComments;
    Json syncAttachments;
    bool syncPriorities = false;
    PrioritiesFieldMapping prioritiesFieldMapping;
    bool syncWorkflowStatus = false;
    bool syncCustomFields = false;
    bool isCloud = false;
    std::int64_t attachmentTimeoutMinutes = 0;
    // The most requests a run sends this site per second, all its workers together; 0: no
    // budget. A hundred keeps eight workers at a 50 ms round trip near their own pace, while
    // a small Server node or a Cloud site's burst limits never see hundreds a second.
    std::int64_t maxRequestsPerSecond = kDefaultRequestsPerSecond;
    bool getIssueByIssuekeyCustomfield = false;
    bool removeIssueKeyFromSummary = false;

    // The site's base URL (BuildURL); an empty host is fatal.
    std::string GetServerURL() const;

    Auth GetUserAuth() const { return auth; }
};

struct Bookmark {
    std::string startAt;
    std::string from;
    std::string to;
};

// A status change to make: `default_` is the YAML key "default" (a C++ keyword).
struct Transition {
    std::string default_;
    std::map<std::string, std::string> transitions;
};

struct Workflow {
    std::vector<std::string> issueTypes;
    std::map<std::string, Transition> sourceToTarget;
    std::map<std::string, Transition> targetToSource;
};

struct WorkflowStatusMapping {
    std::map<std::string, Workflow> workflows;
    // The workflow names in the order the file lists them (the map sorts them): the first
    // workflow that lists an issue type is the one that serves it, run after run.
    std::vector<std::string> workflowOrder;

    // The workflows in the file's order; names missing from workflowOrder follow, sorted.
    std::vector<std::pair<std::string, const Workflow*>> InFileOrder() const;
};

struct ServerPriority {
    bool enabled = false;
    std::string server;
};

struct LatestStatusChangePriority {
    bool enabled = false;
};

struct ConflictResolution {
    ServerPriority serverPriority;
    LatestStatusChangePriority latestStatusChangePriority;
};

struct WorkflowStatus {
    bool enabled = false;
    bool ignoreUnmappedTransitions = false;
    std::string direction;
    WorkflowStatusMapping mappings;
    ConflictResolution conflictResolution;
};

struct SyncSettings {
    WorkflowStatus workflowStatus;
    // Sync every pair, also those unchanged since their last sync, to repair drift.
    bool fullSync = false;
    // Pairs of a page synced at once; 1 syncs one after the other.
    std::int64_t jobs = kDefaultJobs;
};

struct Config {
    Server serverFrom;
    Server serverTo;
    Bookmark bookmark;
    Server migrateAMServer;
    Bookmark migrateAmBookmark;
    std::string pushJQL;
    bool isProbingEnabled = false;
    std::string syslogEndpoint;
    SyncSettings syncSettings;

    // serverTo.issueLinkURL when it is an absolute URL, else defaultLink.
    std::string CustomIssueLink(std::string_view defaultLink) const;
};

// How comments or attachments travel, from the sync direction value of the file.
enum class SyncMode { OneWay, TwoWay, Disabled, Unknown };

// true/"two-way" two-way; false/"one-way"/missing/number/list/mapping one-way;
// "disabled" disabled; any other text Unknown.
SyncMode SyncModeOf(const Json& value);

// Which way a markup or comment step copies.
enum SyncDirection : int { FromToTo = 0, ToToFrom = 1 };

// Reads the environment; replaceable so tests need not touch the process environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (a variable set to an empty text counts as unset).
std::optional<std::string> ProcessEnv(std::string_view name);

// The loaded configuration file: every mapping key folded to lower case (mappings inside
// lists keep theirs), YAML 1.1 scalars typed (yes/no/on/off booleans, quoted scalars
// text). Lookups by dotted path fold the path and let an environment variable named
// by the upper-case path override the file.
class Settings {
public:
    Settings() : m_doc(Json::object()), m_env(ProcessEnv) {}

    // Parses YAML text; a syntax or structure error is returned as the parser's message
    // with a YAMLError detail.
    static Result<Settings> Parse(std::string_view yaml, EnvLookup env = ProcessEnv);
    // Reads and parses a file; a missing file gives the reader's not-found error.
    static Result<Settings> ReadFile(const std::string& path, EnvLookup env = ProcessEnv);

    // The value at the path (environment first), or nullopt when absent. A value from
    // the environment is a text.
    std::optional<Json> Get(std::string_view path) const;

    bool IsSet(std::string_view path) const { return Get(path).has_value(); }

    // The value as text: "" when absent or not a scalar, numbers in decimal, booleans
    // as true/false.
    std::string GetString(std::string_view path) const;

    // The file as loaded (keys folded), without environment overrides.
    const Json& Document() const { return m_doc; }

    // The whole file with the environment overrides of every leaf key it holds, shaped
    // for decoding (keys containing dots become nested levels).
    Json Resolved() const;

    // The keys of the mapping at the path (outside lists), folded, in the order the file
    // lists them; empty when there is no such mapping. The document itself keeps them sorted.
    std::vector<std::string> KeysInFileOrder(std::string_view path) const;

    // The last key of a folded dotted path (keys outside lists) as the file writes it, for
    // messages that name a key; the folded key when the file does not hold the path.
    std::string WrittenKey(std::string_view foldedPath) const;

private:
    Json m_doc;
    EnvLookup m_env;
    // Folded dotted path of a mapping -> its folded keys in file order.
    std::map<std::string, std::vector<std::string>> m_keyOrder;
    // Folded dotted path of a key -> the key as written.
    std::map<std::string, std::string> m_writtenKeys;
};

// Marks an error as a YAML syntax or structure error.
struct YAMLError {};

// Integer text as written by people: optional sign, then 0x, 0o or 0b prefixes, a
// leading 0 for octal, else decimal; underscores between digits are ignored. On failure
// why is "invalid syntax" or "value out of range".
std::optional<std::int64_t> ParseInteger(std::string_view text, std::string& why);

// The decoder's complaints, one per offending value, on the error of LoadConfig.
struct DecodeErrors {
    std::vector<std::string> lines;
};

// Decodes the settings into cfg with lenient conversions; an error lists every
// offending key path and reads "loadConfig unable to decode into config struct: ...".
// What could be decoded is in cfg all the same.
Status LoadConfig(Config& cfg, const Settings& settings);

// Source type id -> target type id, joined on the shared (lower-cased) label; "_ignore_"
// on the FROM side drops a label with an info line.
std::map<std::string, std::string>
MapIssueTypeConfig(const std::map<std::string, std::string>& from,
                   const std::map<std::string, std::string>& to);

} // namespace quorvex::config
