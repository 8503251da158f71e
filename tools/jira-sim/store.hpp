// The state of one simulated Jira site and the operations on it that every resource
// shares: lookups, rendering in Jira's answer shapes, field edits with their change log.
// The caller holds Store::mutex around every call.
#pragma once

#include "core/error.hpp"

#include <nlohmann/json.hpp>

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
};

struct CommentRec {
    std::string id, body;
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
    std::string attachmentDir;

    std::vector<UserRec> users;
    std::vector<IssueTypeRec> issueTypes;
    std::vector<StatusRec> statuses;
    std::string initialStatus;
    std::vector<TransitionRec> transitions;
    std::vector<NamedRec> priorities;
    std::string defaultPriority;
    Json priorityScheme = Json::object();
    std::vector<NamedRec> securityLevels;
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

    std::int64_t NowMs() const;

    // --- lookups (nullptr / -1 when absent) ---
    IssueRec* FindIssue(std::string_view keyOrId);
    const IssueRec* FindIssue(std::string_view keyOrId) const;
    const ProjectRec* FindProject(std::string_view keyOrIdOrName) const;
    ProjectRec* FindProject(std::string_view keyOrIdOrName);
    const IssueTypeRec* FindIssueType(std::string_view idOrName) const;
    const StatusRec* FindStatus(std::string_view idOrName) const;
    const NamedRec* FindPriority(std::string_view idOrName) const;
    const NamedRec* FindSecurity(std::string_view idOrName) const;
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

    // --- rendering ---
    std::string FormatTime(std::int64_t ms) const;
    Json RenderUser(int user, const RenderCtx& ctx) const;
    Json RenderIssueType(const IssueTypeRec& t, const RenderCtx& ctx) const;
    Json RenderStatus(const StatusRec& s, const RenderCtx& ctx) const;
    Json RenderPriority(const NamedRec& p, const RenderCtx& ctx) const;
    Json RenderVersion(const VersionRec& v, const RenderCtx& ctx) const;
    Json RenderComponent(const NamedRec& c, const RenderCtx& ctx) const;
    Json RenderProject(const ProjectRec& p, const RenderCtx& ctx, bool full) const;
    Json RenderComment(const CommentRec& c, const RenderCtx& ctx) const;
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
    std::string IssueSelf(const IssueRec& issue, const RenderCtx& ctx) const;

    // --- changes ---
    // Creates an issue from a REST create body; fills errors (Jira's 400 form) on refusal.
    IssueRec* CreateIssue(const Json& body, int user, FieldErrors& errors);
    // Applies a REST edit body; `screenCheck` refuses fields not on the edit screen.
    void
    EditIssue(IssueRec& issue, const Json& body, int user, bool screenCheck, FieldErrors& errors);
    // Moves the issue to a status, with its change-log entry.
    void SetStatus(IssueRec& issue, const std::string& statusId, int user);
    // Appends a change-log entry when `items` is not empty.
    void AddHistory(IssueRec& issue, Json items, int user);
    CommentRec& AddComment(IssueRec& issue, std::string body, int user);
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
    // Writes `content` into a new file of the attachment directory; returns its path.
    Result<std::string> WriteAttachmentFile(std::string_view content);
    std::string NewAttachmentPath();

    // --- seed and dump ---
    Status LoadSeed(const Json& seed);
    Json Dump() const;
    // Creates an issue from the seed form (names instead of REST references).
    Result<IssueRec*> SeedIssue(const Json& seedIssue);

private:
    std::uint64_t m_fileCounter = 0;
};

// The custom field type that holds an issue's customer request type.
inline constexpr const char* kRequestTypeFieldType = "com.atlassian.servicedesk:vp-origin";

// Lower-case ASCII copy.
std::string Lower(std::string_view s);
// A yyyy-MM-dd date with a possible month and day.
bool ValidDate(const std::string& s);
// yyyy-MM-dd as a Jira user sees it (dd/MMM/yy), and back; "" when it does not read.
std::string UserDate(const std::string& isoDate);
std::string IsoDate(const std::string& userDate);
std::string GuessMimeType(std::string_view filename);

} // namespace quorvex::jirasim
