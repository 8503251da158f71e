// The state of one simulated Jira site and the operations on it that every resource
// shares: lookups, rendering in Jira's answer shapes, field edits with their change log.
// The caller holds Store::mutex around every call.
#pragma once

#include "core/error.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::jirasim {

using Json = nlohmann::json;

struct UserRec {
    std::string name, key, accountId, displayName, email, password, token;
    bool active = true;
    // Jira administrators may read scheme resources such as a project's priority scheme.
    bool administrator = true;
    // The user's time zone as Jira names it ("UTC", "GMT+01:00"); empty: the site's zone.
    std::string timeZone;
    // Failed basic-auth logins in a row; from the site's limit on, the login needs a CAPTCHA.
    int failedLogins = 0;
};

struct IssueTypeRec {
    std::string id, name, description;
    bool subtask = false;
    int hierarchyLevel = 0;
};

struct StatusRec {
    std::string id, name, description, category; // category: new, indeterminate, done
};

struct TransitionRec {
    std::string id, name;
    std::vector<std::string> from; // status ids; empty: available from every status
    std::string to;
    // A resolving transition sets this resolution (id), one that reopens clears it ("");
    // nullopt leaves it as it is.
    std::optional<std::string> resolution;
};

struct NamedRec {
    std::string id, name, description, extra; // extra: a priority's colour
};

struct FieldRec {
    std::string id, name;
    Json schema = Json::object();
    bool custom = false;
    std::vector<std::string> issueTypes;  // ids; empty: every issue type
    std::vector<std::string> requiredFor; // ids
    bool requiredAll = false;
    Json allowedValues; // array, or null when the field takes any value
};

struct VersionRec {
    std::string id, name, description, releaseDate, startDate, projectId;
    bool released = false, archived = false;
};

struct ProjectRec {
    std::string id, key, name, projectTypeKey, description;
    // Cloud: "classic" (company-managed) or "next-gen" (team-managed, no workflow scheme).
    std::string style = "classic";
    int lead = -1;
    std::vector<NamedRec> components;
    std::vector<std::string> issueTypeIds;
    // The number of the project's newest issue key: Jira never gives a deleted key out again.
    int lastIssueNumber = 0;
};

struct CommentRec {
    std::string id, issueId, body;
    int author = -1, updateAuthor = -1;
    std::int64_t created = 0, updated = 0;
    bool isPublic = true;
    Json visibility; // null or {"type","value"}
};

struct AttachmentRec {
    std::string id, issueId, filename, mimeType, file;
    int author = -1;
    std::int64_t created = 0;
    std::uint64_t size = 0;
};

struct HistoryRec {
    std::string id;
    int author = -1;
    std::int64_t created = 0;
    Json items = Json::array();
};

struct IssueRec {
    std::string id, key, projectId, issueTypeId, statusId, priorityId, securityId, parentId;
    std::string summary, description, duedate;
    std::string resolutionId;        // empty while unresolved
    std::int64_t resolutionDate = 0; // epoch ms; 0 while unresolved
    std::string requestTypeId; // customer request type, for issues raised as service desk requests
    int assignee = -1, reporter = -1;
    std::vector<std::string> labels, componentIds, fixVersionIds, versionIds;
    Json custom = Json::object(); // customfield_N and other stored fields, by id
    std::int64_t created = 0, updated = 0;
    std::vector<CommentRec> comments;
    std::vector<std::string> attachmentIds;
    std::vector<Json> remoteLinks; // as stored: {"id", "globalId", "object", ...}
    std::map<std::string, Json> properties;
    std::vector<HistoryRec> history;
    int searchLag = 0; // enhanced searches still to miss this issue unless it is reconciled
};

struct RequestTypeRec {
    std::string id, name, description, issueTypeId;
    std::vector<std::string> fields, requiredFields;
};

// One walk through a conversion wizard of the web pages.
struct WizardRec {
    std::string session, issueId, targetType, parentKey;
    std::map<std::string, std::string> fields; // extra fields of the update-fields step
    bool toSubtask = false;
    int step = 0; // 1 after the first page, then one more per accepted form
};

struct ServiceDeskRec {
    std::string id, projectId;
    std::vector<RequestTypeRec> requestTypes;
};

// A file uploaded to a service desk, waiting to be attached to one of its requests.
struct TemporaryFileRec {
    std::string file, filename, serviceDeskId;
};

// A field-level validation failure in Jira's create/edit answer form.
struct FieldErrors {
    std::vector<std::string> messages;
    std::map<std::string, std::string> errors;

    bool empty() const { return messages.empty() && errors.empty(); }

    Json ToJson() const;
};

// Where an answer is rendered for: self links need the base URL and the API version.
struct RenderCtx {
    std::string base; // http://host:port/context (no trailing slash)
    std::string api = "2";
};

// What an issue answer holds besides its fields.
struct IssueView {
    // Jira's fields parameter ("*all", "summary,status", "-comment" ...); empty: every field.
    std::string fields;
    bool changelog = false;
    bool renderedFields = false; // "renderedFields": the text fields as HTML
    // The properties parameter: keys, "*all", "-key"; nullopt: no "properties" member.
    std::optional<std::vector<std::string>> properties;
};

class Store {
public:
    std::mutex mutex;

    bool cloud = false;
    std::string name, contextPath, zone = "+0000";
    bool legacySearch = true;
    int searchLag = 0;         // enhanced searches that miss a just-created issue unless reconciled
    int enhancedPageCap = 100; // most issues an enhanced search page with fields holds
    int createMetaPageSize = 50;
    // The most comments one page of the comment resource, and the issue's "comment" field,
    // carry; the rest is read page by page.
    int commentPageSize = 5000;
    // Downloads answered in chunked encoding without Content-Length, as some proxies and
    // media servers in front of Jira do.
    bool chunkedDownloads = false;
    // Uploads larger than this many bytes are refused with 404, as Jira does when a file
    // exceeds its attachment settings; 0: no limit.
    std::uint64_t attachmentSizeLimit = 0;
    std::function<std::chrono::system_clock::time_point()> clock;
    // How far this site's clock runs ahead of (or, negative, behind) `clock`; read without
    // the lock by the journal and the limits.
    std::atomic<std::int64_t> clockSkewMs{0};
    std::string attachmentDir;
    // The version serverInfo reports; a Server site of version 9 or later (Data Center 9)
    // no longer has the combined create metadata.
    std::string serverVersion;
    // Server: failed basic-auth logins in a row after which a user's logins need a CAPTCHA
    // (answered 403); 0: never.
    int captchaAfterFailedLogins = 0;
    // Burst limits, per second: requests per resource and method, and writes per issue;
    // 0: none. Read without the lock, like the latency every request waits first.
    std::atomic<int> burstLimit{0};
    std::atomic<int> issueWriteLimit{0};
    std::atomic<int> latencyMs{0};

    std::vector<UserRec> users;
    std::vector<IssueTypeRec> issueTypes;
    std::vector<StatusRec> statuses;
    std::string initialStatus;
    std::vector<TransitionRec> transitions;
    std::vector<NamedRec> priorities;
    std::string defaultPriority;
    Json priorityScheme = Json::object();
    std::vector<NamedRec> securityLevels;
    std::vector<NamedRec> resolutions;
    std::vector<FieldRec> fields;
    std::vector<ProjectRec> projects;
    std::vector<VersionRec> versions;
    std::deque<IssueRec> issues; // deque: references stay valid when issues are added
    std::map<std::string, AttachmentRec> attachments;
    std::vector<ServiceDeskRec> serviceDesks;
    std::map<std::string, TemporaryFileRec> temporaryFiles; // by temporary attachment id
    // Part of every temporary attachment id, different on every site, so that an id another
    // site gave out is unknown here as it is on Jira.
    std::string temporaryIdSalt;

    std::map<std::string, std::string> sessions; // JSESSIONID -> XSRF token
    std::map<std::string, int> sessionUsers;     // JSESSIONID -> user
    std::map<std::string, WizardRec> wizards;    // guid -> wizard

    std::int64_t nextId = 10000;

    std::string NewId() { return std::to_string(nextId++); }

    // Now on this site's clock (skew included), in epoch ms.
    std::int64_t NowMs() const;
    // Whether the site is a Server of version 9 or later.
    bool DataCenter9() const;

    std::string DeploymentType() const { return cloud ? "Cloud" : "Server"; }

    // --- lookups (nullptr / -1 when absent) ---
    IssueRec* FindIssue(std::string_view keyOrId);
    const IssueRec* FindIssue(std::string_view keyOrId) const;
    const ProjectRec* FindProject(std::string_view keyOrIdOrName) const;
    ProjectRec* FindProject(std::string_view keyOrIdOrName);
    const IssueTypeRec* FindIssueType(std::string_view idOrName) const;
    const StatusRec* FindStatus(std::string_view idOrName) const;
    const NamedRec* FindPriority(std::string_view idOrName) const;
    const NamedRec* FindSecurity(std::string_view idOrName) const;
    const NamedRec* FindResolution(std::string_view idOrName) const;
    const FieldRec* FindField(std::string_view idOrName) const;
    VersionRec* FindVersion(std::string_view id);
    const VersionRec* FindVersionByName(std::string_view projectId, std::string_view name) const;
    int FindUser(std::string_view nameKeyAccountOrEmail) const;
    // The user named by a REST user object ({"name"}, {"key"}, {"accountId"}, {"id"}) or text.
    int ResolveUser(const Json& ref) const;
    const ServiceDeskRec* FindServiceDesk(std::string_view idOrProjectKey) const;
    const TransitionRec* FindTransition(std::string_view id) const;
    // A customer request type of any service desk, by id or name.
    const RequestTypeRec* FindRequestType(std::string_view idOrName) const;
    // Transitions available from a status, in seed order.
    std::vector<const TransitionRec*> AvailableTransitions(std::string_view statusId) const;
    // The fields on an issue type's screens: system fields then custom fields.
    std::vector<const FieldRec*> ScreenFields(const IssueTypeRec& type) const;
    bool IsRequired(const FieldRec& field, const IssueTypeRec& type) const;
    std::string UserId(int user) const; // name on Server, accountId on Cloud
    // The minutes east of UTC of the user's time zone (the site's zone when the user has none).
    int UserZoneMinutes(int user) const;

    // --- rendering ---
    std::string FormatTime(std::int64_t ms) const;
    int ZoneMinutes() const; // of the site's zone
    Json RenderUser(int user, const RenderCtx& ctx) const;
    Json RenderIssueType(const IssueTypeRec& t, const RenderCtx& ctx) const;
    Json RenderStatus(const StatusRec& s, const RenderCtx& ctx) const;
    Json RenderPriority(const NamedRec& p, const RenderCtx& ctx) const;
    Json RenderVersion(const VersionRec& v, const RenderCtx& ctx) const;
    Json RenderComponent(const NamedRec& c, const RenderCtx& ctx) const;
    Json RenderProject(const ProjectRec& p, const RenderCtx& ctx, bool full) const;
    Json RenderComment(const CommentRec& c, const RenderCtx& ctx) const;
    Json RenderResolution(const NamedRec& r, const RenderCtx& ctx) const;
    Json RenderAttachment(const AttachmentRec& a, const RenderCtx& ctx) const;
    Json RenderHistory(const HistoryRec& h, const RenderCtx& ctx) const;
    Json RenderFieldMeta(const FieldRec& f,
                         const IssueTypeRec& type,
                         const ProjectRec& project,
                         const RenderCtx& ctx) const;
    // The value of a customer request type field on an issue raised with that request type.
    Json RenderRequestTypeValue(const RequestTypeRec& rt,
                                const IssueRec& issue,
                                const RenderCtx& ctx) const;
    // Every field of an issue, by field id.
    Json RenderFields(const IssueRec& issue, const RenderCtx& ctx) const;
    // An issue answer; `fields` is Jira's fields parameter ("*all", "summary,status", "-comment"
    // ...), empty meaning every field; `changelog` adds the "changelog" member.
    Json RenderIssue(const IssueRec& issue,
                     const RenderCtx& ctx,
                     std::string_view fieldsParam,
                     bool changelog) const;
    Json RenderIssue(const IssueRec& issue, const RenderCtx& ctx, const IssueView& view) const;
    std::string IssueSelf(const IssueRec& issue, const RenderCtx& ctx) const;

    // --- changes ---
    // The number of a project's next issue key (never one given out before).
    int NextIssueNumber(const std::string& projectId);
    // Creates an issue from a REST create body; fills errors (Jira's 400 form) on refusal.
    IssueRec* CreateIssue(const Json& body, int user, FieldErrors& errors);
    // Applies a REST edit body; `screenCheck` refuses fields not on the edit screen. Only an
    // edit that changes something writes a change-log entry and moves "updated".
    void
    EditIssue(IssueRec& issue, const Json& body, int user, bool screenCheck, FieldErrors& errors);
    // Performs a workflow transition: the fields of the body's transition screen ("fields",
    // "update", "properties"; a resolving transition also takes "resolution"), the status and
    // the resolution, in one change-log entry.
    void Transition(IssueRec& issue,
                    const TransitionRec& transition,
                    const Json& body,
                    int user,
                    FieldErrors& errors);
    // Appends a change-log entry when `items` is not empty, and moves "updated".
    void AddHistory(IssueRec& issue, Json items, int user);
    // Removes an issue (and its sub-tasks with `subtasks`) with its files.
    void DeleteIssue(const std::string& issueId, bool subtasks);
    CommentRec& AddComment(IssueRec& issue, std::string body, int user);
    void DeleteComment(IssueRec& issue, std::string_view id);
    // The comment's new body, by user, now; the issue counts as updated too.
    void EditComment(IssueRec& issue, CommentRec& comment, std::string body, int user);
    CommentRec* FindComment(IssueRec& issue, std::string_view id);
    // Registers an attachment whose content is already in `file`.
    AttachmentRec& AddAttachment(IssueRec& issue,
                                 std::string filename,
                                 std::string mimeType,
                                 std::string file,
                                 std::uint64_t size,
                                 int user);
    void DeleteAttachment(const std::string& attachmentId, int user);
    // Adds a remote link, or replaces the one of the same globalId; returns the stored link.
    const Json& AddRemoteLink(IssueRec& issue, const Json& body, int user, bool& created);
    // Sets issue properties from a create or edit body's "properties"; fills errors when the
    // list is malformed (then nothing is set).
    void SetProperties(IssueRec& issue, const Json& properties, FieldErrors& errors);
    // Writes `content` into a new file of the attachment directory; returns its path.
    Result<std::string> WriteAttachmentFile(std::string_view content);
    std::string NewAttachmentPath();

    // --- seed and dump ---
    Status LoadSeed(const Json& seed);
    Json Dump() const;
    // Creates an issue from the seed form (names instead of REST references).
    Result<IssueRec*> SeedIssue(const Json& seedIssue);

private:
    Status settleUpdated(IssueRec& issue, const Json& seedIssue) const;

    std::uint64_t m_fileCounter = 0;
};

// The prefix of Jira's own custom field types ("...:select", "...:textarea").
inline constexpr std::string_view kCustomTypePrefix =
    "com.atlassian.jira.plugin.system.customfieldtypes:";

// The longest issue property value Jira stores, in characters of its JSON text.
inline constexpr size_t kMaxPropertyLength = 32768;
inline constexpr const char* kPropertyTooLong =
    "The property value exceeds the maximum length of 32768 characters.";

// The custom field type that holds an issue's customer request type.
inline constexpr const char* kRequestTypeFieldType = "com.atlassian.servicedesk:vp-origin";

// Lower-case ASCII copy.
std::string Lower(std::string_view s);
// Minutes east of UTC of a zone given as "+0100", "-05:30", "UTC", "GMT", "Z", "GMT+01:00" or
// "Etc/GMT-1"; nullopt when it does not read.
std::optional<int> ZoneOffsetMinutes(std::string_view zone);
// An epoch-ms time as Jira writes it, in the zone that many minutes east of UTC:
// 2024-03-05T14:07:09.123+0100.
std::string FormatTimeAt(std::int64_t ms, int offsetMinutes);
// A comma-separated list's items, without empty ones.
std::vector<std::string> SplitCommas(std::string_view text);
// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string PercentEncode(std::string_view s);
std::string PercentDecode(std::string_view s);
// The text with <, >, & and " as HTML entities.
std::string HtmlEscape(const std::string& s);
// The text as HTML, as the renderedFields of an issue show wiki text.
std::string RenderHtml(const std::string& text);
// A yyyy-MM-dd date with a possible month and day.
bool ValidDate(const std::string& s);
// yyyy-MM-dd as a Jira user sees it (dd/MMM/yy), and back; "" when it does not read.
std::string UserDate(const std::string& isoDate);
std::string IsoDate(const std::string& userDate);
std::string GuessMimeType(std::string_view filename);

} // namespace quorvex::jirasim
