// The records in which Jira's REST answers arrive and request bodies leave: issues,
// comments, attachments, histories, searches, versions and service desk requests, with
// their JSON keys (see json_codec.hpp for the reading and writing rules). Note: inside
// quorvex::jira, Status and Error name the records below; write quorvex::Status and
// quorvex::Error for the error currency.
#pragma once

#include "core/jira_time.hpp"
#include "core/json.hpp"
#include "jira/json_codec.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::jira {

// Custom fields of an issue: field id to whatever JSON Jira holds there.
using CustomFields = std::map<std::string, Json>;

// Severity of a workflow error; 0 and 2 are the values in use.
using Severity = int;

// Rewrites attachment references in comment and description markup.
class MarkupUpdater {
public:
    virtual ~MarkupUpdater() = default;
    virtual std::string UpdateCommentMarkup(const std::string& comment) = 0;
    virtual std::string UpdateDescriptionMarkup() = 0;
};

struct UserGroup {
    std::string Self;
    std::string Name;
};

struct UserGroups {
    std::vector<UserGroup> Items;
};

struct User {
    std::string Self;
    std::string AccountID;
    std::string AccountType;
    std::string Name;
    std::string Key;
    std::string EmailAddress;
    std::string DisplayName;
    UserGroups Groups;
    bool Active = false;
};

struct Status {
    std::string Self;
    std::string Description;
    std::string IconURL;
    std::string Name;
    std::string ID;
};

struct IssueType {
    std::string Self;
    std::string ID;
    std::string Description;
    std::string IconURL;
    std::string Name;
    bool Subtask = false;
    int AvatarID = 0;
    std::vector<Status> Statuses;
};

struct ProjectCategory {
    std::string Self;
    std::string ID;
    std::string Name;
    std::string Description;
};

struct ProjectComponent {
    std::string Self;
    std::string ID;
    std::string Name;
    std::string Description;
    std::optional<User> Lead;
    std::string AssigneeType;
    User Assignee;
    std::string RealAssigneeType;
    User RealAssignee;
    bool IsAssigneeTypeValid = false;
    std::string Project;
    int ProjectID = 0;
};

struct Project {
    std::string Expand;
    std::string Self;
    std::string ID;
    std::string Key;
    std::string Description;
    std::optional<User> Lead;
    std::vector<ProjectComponent> Components;
    std::vector<IssueType> IssueTypes;
    std::string URL;
    std::string Email;
    std::string AssigneeType;
    std::string Name;
    std::map<std::string, std::string> Roles;
    jira::ProjectCategory ProjectCategory;
    std::string ProjectTypeKey;
};

struct Component {
    std::string Self;
    std::string ID;
    std::string Name;
};

struct Priority {
    std::string Self;
    std::string IconURL;
    std::string Name;
    std::string ID;
    std::string StatusColor;
    std::string Description;
};

struct Security {
    std::string ID;
    std::string Name;
    std::string Description;
};

struct Version {
    std::string Self;
    std::string ID;
    std::string Name;
    std::string Description;
    bool Archived = false;
    bool Released = false;
    std::string ReleaseDate;
    std::string UserReleaseDate;
    std::string Project;
    int ProjectID = 0;
    std::string StartDate;
};

struct Parent {
    std::string ID;
    std::string Key;
};

struct IssueLinkType {
    std::string ID;
    std::string Self;
    std::string Name;
    std::string Inward;
    std::string Outward;
};

struct CommentVisibility {
    std::string Type;
    std::string Value;
};

struct Comment {
    std::string ID;
    std::string Self;
    std::string Name;
    User Author;
    std::string Body;
    User UpdateAuthor;
    std::string Updated;
    std::string Created;
    CommentVisibility Visibility;
};

// The issue's "comment" field and the answer of the comment resource: one page of the
// issue's comments with Jira's paging values.
struct Comments {
    std::vector<Comment> Comments;
    int StartAt = 0;
    int MaxResults = 0;
    int Total = 0;
};

struct Attachment {
    std::string Self;
    std::string ID;
    std::string Filename;
    std::optional<User> Author;
    std::string Created;
    int64_t Size = 0;
    std::string MimeType;
    std::string Content;
    std::string Thumbnail;
};

struct HistoryItem {
    std::string Field;
    std::string FieldType;
    std::string From;
    std::string FromString;
    std::string To;
    std::string ToString;
};

struct History {
    std::string ID;
    User Author;
    Time Created;
    std::vector<HistoryItem> Items;
};

struct Changelog {
    int StartsAt = 0;
    int MaxResults = 0;
    int Total = 0;
    std::vector<History> Histories;
};

struct CloudIssueChangelog {
    std::string Self;
    std::string NextPage;
    int MaxResults = 0;
    int StartsAt = 0;
    int Total = 0;
    bool LastPage = false;
    std::vector<History> Values;
};

struct IssueLink;

// The system fields the tool reads, and the custom fields the answer carried.
struct IssueFields {
    std::optional<User> Assignee;
    std::string Expand;
    IssueType Type;
    std::string Description;
    std::string Summary;
    std::optional<User> Reporter;
    jira::Project Project;
    std::vector<IssueLink> IssueLinks;
    std::vector<Component> Components;
    std::vector<std::string> Labels;
    std::optional<jira::Comments> Comments;
    std::optional<jira::Parent> Parent;
    std::optional<jira::Status> Status;
    std::vector<Attachment> Attachments;
    std::optional<jira::Priority> Priority;
    std::optional<jira::Security> Security;
    std::vector<Version> FixVersions;
    std::vector<Version> AffectsVersions;
    Date Duedate;
    Time Created;
    Time Updated;
    // The members whose id contains "customfield", nulls kept; complete only when the
    // read asked for every field (see Issue::AllCustomFields).
    CustomFields Custom;
};

struct Issue {
    std::string Expand;
    std::string ID;
    std::string Self;
    std::string Key;
    std::optional<IssueFields> Fields;
    std::optional<jira::Changelog> Changelog;
    // The issue properties a read or search asked for, by key.
    std::map<std::string, Json> Properties;
    // Set by the read that asked for every field: Fields->Custom then holds all the
    // issue's custom fields, and nobody needs to read the issue again for them.
    bool AllCustomFields = false;
};

struct IssueLink {
    std::string ID;
    std::string Self;
    IssueLinkType Type;
    std::optional<Issue> OutwardIssue;
    std::optional<Issue> InwardIssue;
};

struct Transition {
    std::string ID;
    std::string Name;
    std::optional<jira::Status> Status;
};

struct TransitionResponse {
    std::vector<Transition> Transitions;
};

struct RemoteLinkObject {
    std::string URL;
    std::string Title;
};

struct RemoteLink {
    RemoteLinkObject Object;
};

struct EntityProperty {
    std::string Key;
    Json Value;
};

struct ElementErrors {
    std::map<std::string, std::string> Errors;
};

// An error entry inside a JiraResponse or a CreateIssueResponse.
struct Error {
    int Status = 0;
    std::optional<jira::ElementErrors> ElementErrors;
};

struct CreateIssueResponse {
    std::string ID;
    std::string Key;
    std::vector<Error> Errors;
};

// Jira's answer to a raw issue post. The HTTP side of the exchange (status, headers)
// travels in the Response that Client::Do returns beside it.
struct JiraResponse {
    std::vector<Issue> Issues;
    std::string Self;
    int64_t ID = 0;
    std::vector<Error> Errors;
    std::map<std::string, Json> Body;
    std::optional<User> Author;
    std::optional<User> UpdateAuthor;
    std::string Updated;
    std::string Created;
};

struct SearchRequest {
    std::string Jql;
    std::vector<std::string> Fields;
    int MaxResults = 0;
    int StartAt = 0;
    std::vector<std::string> Expand;
    std::vector<std::string> Properties;
};

struct SearchIssues {
    int StartAt = 0;
    int MaxResults = 0;
    int Total = 0;
    std::vector<Issue> Issues;
    std::vector<std::string> WarningMessages;
    std::vector<std::string> ErrorMessages;
};

// A search answer as Client::Do decodes it; Do copies its paging values into the Response.
struct searchResult {
    std::vector<Issue> Issues;
    int StartAt = 0;
    int MaxResults = 0;
    int Total = 0;
};

// ---- service desk ----

struct Links {
    std::string JiraRest;
    std::string Web;
};

struct CurrentStatus {
    std::string Status;
};

struct SDRequest {
    std::string ID;
    std::string Key;
    std::string RequestTypeID;
    std::string ServiceDeskID;
    Json RequestFieldValues;
    std::optional<jira::Links> Links;
    std::optional<jira::CurrentStatus> CurrentStatus;
};

struct Author {
    std::string Key;
};

struct Created {
    std::string Jira;
};

struct SDComment {
    std::string ID;
    std::string Body;
    bool Public = false;
    std::optional<jira::Author> Author;
    std::optional<jira::Created> Created;
};

struct sdCommentResult {
    std::vector<SDComment> Values;
    std::optional<bool> IsLastPage;
};

struct sdSearchResult {
    std::vector<SDRequest> Values;
};

struct SDAttachment {
    std::string ID;
    std::string Filename;
};

struct TemporaryAttachment {
    std::string TemporaryAttachmentID;
    std::string FileName;
};

struct AttachTemporaryFile {
    std::vector<TemporaryAttachment> TemporaryAttachments;
};

struct RequestAttachment {
    std::vector<std::string> TemporaryAttachmentIds;
    bool Public = false;
};

struct RequestType {
    std::string ID;
    std::string Name;
    std::string Description;
    std::string ServiceDeskId;
};

struct ProjectRequestType {
    int Size = 0;
    int Start = 0;
    int Limit = 0;
    bool LastPage = false;
    std::vector<RequestType> Values;
};

QUORVEX_JSON_DECLARE(UserGroup);
QUORVEX_JSON_DECLARE(UserGroups);
QUORVEX_JSON_DECLARE(User);
QUORVEX_JSON_DECLARE(Status);
QUORVEX_JSON_DECLARE(IssueType);
QUORVEX_JSON_DECLARE(ProjectCategory);
QUORVEX_JSON_DECLARE(ProjectComponent);
QUORVEX_JSON_DECLARE(Project);
QUORVEX_JSON_DECLARE(Component);
QUORVEX_JSON_DECLARE(Priority);
QUORVEX_JSON_DECLARE(Security);
QUORVEX_JSON_DECLARE(Version);
QUORVEX_JSON_DECLARE(Parent);
QUORVEX_JSON_DECLARE(IssueLinkType);
QUORVEX_JSON_DECLARE(CommentVisibility);
QUORVEX_JSON_DECLARE(Comment);
QUORVEX_JSON_DECLARE(Comments);
QUORVEX_JSON_DECLARE(Attachment);
QUORVEX_JSON_DECLARE(HistoryItem);
QUORVEX_JSON_DECLARE(History);
QUORVEX_JSON_DECLARE(Changelog);
QUORVEX_JSON_DECLARE(CloudIssueChangelog);
QUORVEX_JSON_DECLARE(IssueFields);
QUORVEX_JSON_DECLARE(Issue);
QUORVEX_JSON_DECLARE(IssueLink);
QUORVEX_JSON_DECLARE(Transition);
QUORVEX_JSON_DECLARE(TransitionResponse);
QUORVEX_JSON_DECLARE(RemoteLinkObject);
QUORVEX_JSON_DECLARE(RemoteLink);
QUORVEX_JSON_DECLARE(EntityProperty);
QUORVEX_JSON_DECLARE(ElementErrors);
QUORVEX_JSON_DECLARE(Error);
QUORVEX_JSON_DECLARE(CreateIssueResponse);
QUORVEX_JSON_DECLARE(JiraResponse);
QUORVEX_JSON_DECLARE(SearchRequest);
QUORVEX_JSON_DECLARE(SearchIssues);
QUORVEX_JSON_DECLARE(searchResult);
QUORVEX_JSON_DECLARE(Links);
QUORVEX_JSON_DECLARE(CurrentStatus);
QUORVEX_JSON_DECLARE(SDRequest);
QUORVEX_JSON_DECLARE(Author);
QUORVEX_JSON_DECLARE(Created);
QUORVEX_JSON_DECLARE(SDComment);
QUORVEX_JSON_DECLARE(sdCommentResult);
QUORVEX_JSON_DECLARE(sdSearchResult);
QUORVEX_JSON_DECLARE(SDAttachment);
QUORVEX_JSON_DECLARE(TemporaryAttachment);
QUORVEX_JSON_DECLARE(AttachTemporaryFile);
QUORVEX_JSON_DECLARE(RequestAttachment);
QUORVEX_JSON_DECLARE(RequestType);
QUORVEX_JSON_DECLARE(ProjectRequestType);

// The issue's fields, or an empty set when the answer carried none.
const IssueFields& IssueFieldsOf(const Issue& issue);

// ---- sorts ----

// Newest change set first: std::sort(h.begin(), h.end(), HistoryByIdDesc{}). History ids
// grow over time; decimal ids compare as numbers (so 10000 is newer than 9999); other ids
// compare as text and rank before all decimal ones.
struct HistoryByIdDesc {
    bool operator()(const History& a, const History& b) const;
};

// Earliest Created first; a Created that does not read as a Jira time counts as earliest.
struct AttachmentByDateCreated {
    bool operator()(const Attachment& a, const Attachment& b) const;
};

// ---- query option records (URL query parameters) ----

using QueryValues = std::vector<std::pair<std::string, std::string>>;

struct SearchOptions {
    int StartAt = 0;
    int MaxResults = 0;
    int Expand = 0;
    std::string Fields;
    std::string ValidateQuery;
};

struct GetQueryOptions {
    std::string Fields;
    std::string Expand;
    std::string Properties;
    bool FieldsByKeys = false;
    bool UpdateHistory = false;
    std::string ProjectKeys;
};

// The non-empty parameters of the options; EncodeQuery (http/url.hpp) writes them with
// keys in ascending order.
QueryValues ToQueryValues(const SearchOptions& o);
QueryValues ToQueryValues(const GetQueryOptions& o);

} // namespace quorvex::jira
