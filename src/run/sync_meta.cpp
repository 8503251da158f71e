/*
 * Loads the create metadata of the source and target projects through their two Jira clients and
 * answers look-ups against it. GetCreateMetaProjects fills a per-side context with the project and
 * its issue types, then either reads every issue type's field list at once or installs an
 * OnUseFieldLists that reads a type's list on its first Get. Cloud answers are turned into the
 * Server records by the two convert functions, so every later reader sees one shape.
 * GetTargetMetaIssueType and SyncMetaProject::GetField only search what was loaded, so they rely
 * on GetCreateMetaProjects having succeeded first.
 */
#include "run/sync_meta.hpp"

#include "config/config.hpp"
#include "config/urls.hpp"
#include "core/json_lookup.hpp"
#include "core/text.hpp"
#include "http/client.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "jira/meta_service.hpp"
#include "jira/project_service.hpp"
#include "log/logger.hpp"

#include <algorithm>
#include <cctype>

namespace quorvex::run {

namespace {

// Loading one side: its server settings, its client and, once read, its issue types.
struct syncMetaConverterContext {
    const config::Server& server;
    jira::Client& client;
    // Empty until getIssueTypes succeeds; getIssueTypeFieldMapping fails without it, and
    // GetCreateMetaProjects dereferences it once getIssueTypes has returned success for that side.
    std::optional<jira::MetaIssueTypes> issueTypes;
};

// Reads the side's project by its configured key; unlike getIssueTypes, the failure keeps the
// client's error as the wrapped cause.
Result<jira::Project> getProject(syncMetaConverterContext& ctx) {
    auto project = ctx.client.ProjectService.Get(ctx.server.projectkey);
    if (!project) {
        return Wrap(Sprintf("get project failed for project: %s", ctx.server.projectkey),
                    *std::move(project.err));
    }
    return std::move(project.value);
}

// The client's error is passed up unchanged. An empty issue-type list counts as a failure, so a
// project with no creatable types stops the load instead of yielding an empty mapping.
Result<jira::MetaIssueTypes> cloudGetConvertedCreateMetaIssueTypes(syncMetaConverterContext& ctx) {
    auto page = ctx.client.MetaService.CloudGetCreateMetaIssueTypeForProject(ctx.server.projectkey);
    if (!page) {
        return std::unexpected(*std::move(page.err));
    }
    if (page.value.IssueTypes.empty()) {
        return Fail("no issue types in the create metadata");
    }
    return convertToMetaIssueTypes(page.value.IssueTypes);
}

// Only the project key is told on failure: the cause speaks of URLs and answers that an
// administrator reads better from the client's own lines.
Status getIssueTypes(syncMetaConverterContext& ctx) {
    // Cloud and Server use different endpoints; both branches leave ctx.issueTypes in the Server
    // form.
    if (ctx.server.isCloud) {
        auto types = cloudGetConvertedCreateMetaIssueTypes(ctx);
        if (!types) {
            return Fail(Sprintf("get create meta issue types failed for cloud project: %s",
                                ctx.server.projectkey));
        }
        ctx.issueTypes = *std::move(types);
        return {};
    }
    auto types = ctx.client.MetaService.GetCreateMetaIssueTypes(ctx.server.projectkey);
    if (!types) {
        return Fail(
            Sprintf("get create meta issue types failed for project: %s", ctx.server.projectkey));
    }
    ctx.issueTypes = std::move(types.value);
    return {};
}

// The create-screen fields of one issue type; the error names the project as a failed read of
// every type's did.
Result<jira::MetaIssueFields>
readIssueTypeFields(const config::Server& server, jira::Client& client, const std::string& typeId) {
    // Cloud field lists are converted, while Server ones are returned as the client gives them;
    // both failures wrap the client's error under the project key.
    if (server.isCloud) {
        auto fields =
            client.MetaService.CloudGetCreateMetaIssueTypeFields(server.projectkey, typeId);
        if (!fields) {
            return Wrap(Sprintf("get create meta issue fields failed for cloud project: %s",
                                server.projectkey),
                        *std::move(fields.err));
        }
        return convertToMetaIssueFields(fields.value.Fields);
    }
    auto fields = client.MetaService.GetCreateMetaIssueTypeFields(server.projectkey, typeId);
    if (!fields) {
        return Wrap(
            Sprintf("get create meta issue fields failed for project: %s", server.projectkey),
            *std::move(fields.err));
    }
    return std::move(fields.value);
}

Result<std::map<std::string, jira::MetaIssueFields>>
getIssueTypeFieldMapping(syncMetaConverterContext& ctx) {
    // Guards against a call before getIssueTypes; GetCreateMetaProjects only calls this after both
    // sides' types were read.
    if (!ctx.issueTypes) {
        return Fail("issue types not initialized on syncMetaConverterContext");
    }
    std::map<std::string, jira::MetaIssueFields> mapping;
    // One remote read per issue type, in the order of Values. The first failing read returns
    // through QUORVEX_TRY, so no partial mapping comes back. A repeated type id is read again, and
    // the later value replaces the earlier one.
    for (const jira::MetaIssueType& type : ctx.issueTypes->Values) {
        mapping[type.Id] = QUORVEX_TRY(readIssueTypeFields(ctx.server, ctx.client, type.Id));
    }
    return mapping;
}

// server is captured by reference, so the config it belongs to must outlive the returned lists;
// the client is held by shared ownership and lives as long as the lists do.
std::shared_ptr<OnUseFieldLists> fieldsOnUse(const config::Server& server,
                                             std::shared_ptr<jira::Client> client) {
    return std::make_shared<OnUseFieldLists>(
        [&server, client = std::move(client)](const std::string& typeId) {
            auto fields = readIssueTypeFields(server, *client, typeId);
            if (!fields) {
                // A failed read is reported through log::Fatal with the kCreateMetaError prefix
                // followed by the reason.
                log::Fatal(kCreateMetaError + fields.error().text());
            }
            return *std::move(fields);
        });
}

} // namespace

// Holds config and settings by reference, so both must outlive the SyncMeta; the clients are
// shared.
SyncMeta::SyncMeta(const config::Config& config,
                   const config::Settings& settings,
                   std::shared_ptr<jira::Client> fromClient,
                   std::shared_ptr<jira::Client> toClient)
    : SyncConfig(config), ConfigSettings(settings), FromJiraClient(std::move(fromClient)),
      ToJiraClient(std::move(toClient)) {}

// Each side's client is built from its auth bundle's HTTP client and the base URL derived from
// that side's server config. FROM is built first, and a failure on either side returns before any
// SyncMeta exists, with the side named in the error.
Result<std::unique_ptr<SyncMeta>> NewSyncMeta(const config::Config& config,
                                              const config::Settings& settings,
                                              const jira::MirrantAuth& from,
                                              const jira::MirrantAuth& to) {
    auto fromClient = jira::NewClient(from.Client, config::BuildURL(config.serverFrom).String());
    if (!fromClient) {
        return Wrap("Error creating FROM JIRA client", fromClient.error());
    }
    auto toClient = jira::NewClient(to.Client, config::BuildURL(config.serverTo).String());
    if (!toClient) {
        return Wrap("Error creating TO JIRA client", toClient.error());
    }
    return std::make_unique<SyncMeta>(
        config, settings, *std::move(fromClient), *std::move(toClient));
}

// The map lookup and slot creation run under m_mutex, but the read runs outside it under the
// entry's once_flag. Reads of different types can therefore proceed at once, while callers asking
// for the same type wait for its single read. The Entry is heap-owned and never moved, so the
// returned reference lasts as long as this object.
const jira::MetaIssueFields& OnUseFieldLists::Get(const std::string& issueTypeId) {
    Entry* entry = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        auto& slot = m_entries[issueTypeId];
        if (!slot) {
            slot = std::make_unique<Entry>();
        }
        entry = slot.get();
    }
    // Entries are never removed: the pointer stays valid once the lock is left.
    std::call_once(entry->once, [&] { entry->fields = m_read(issueTypeId); });
    return entry->fields;
}

// Order: both projects, then both issue-type lists, then the field lists. The results are built in
// locals and assigned to FromMetaProject and ToMetaProject only at the end, so any failure leaves
// both as they were.
Status SyncMeta::GetCreateMetaProjects(FieldListReads reads) {
    syncMetaConverterContext from{SyncConfig.serverFrom, *FromJiraClient, std::nullopt};
    syncMetaConverterContext to{SyncConfig.serverTo, *ToJiraClient, std::nullopt};
    SyncMetaProject fromProject;
    SyncMetaProject toProject;
    fromProject.Project = QUORVEX_TRY(getProject(from));
    toProject.Project = QUORVEX_TRY(getProject(to));
    QUORVEX_TRY(getIssueTypes(from));
    QUORVEX_TRY(getIssueTypes(to));
    // AllAtStart fills IssueTypeFieldMapping and leaves FieldsOnUse null; OnUse does the reverse,
    // which is why GetField consults both.
    if (reads == FieldListReads::AllAtStart) {
        fromProject.IssueTypeFieldMapping = QUORVEX_TRY(getIssueTypeFieldMapping(from));
        toProject.IssueTypeFieldMapping = QUORVEX_TRY(getIssueTypeFieldMapping(to));
    } else {
        fromProject.FieldsOnUse = fieldsOnUse(SyncConfig.serverFrom, FromJiraClient);
        toProject.FieldsOnUse = fieldsOnUse(SyncConfig.serverTo, ToJiraClient);
    }
    fromProject.IssueTypes = *std::move(from.issueTypes);
    toProject.IssueTypes = *std::move(to.issueTypes);
    FromMetaProject = std::move(fromProject);
    ToMetaProject = std::move(toProject);
    return {};
}

// An id, when "id" reads as a string, is the only key used; otherwise the name is read and
// lowercased. Example: {"issuetype":{"name":"Bug"}} matches a target type named "BUG". An id given
// as an empty string matches nothing, because the name is then never read. Without ToMetaProject,
// this always ends in the not-found error.
Result<jira::MetaIssueType> SyncMeta::GetTargetMetaIssueType(const Json& payload) const {
    auto fields = ObjectMember(payload, "fields");
    if (!fields) {
        return Wrap("GetTargetMetaIssueType", fields.error());
    }
    auto issueType = ObjectMember(**fields, "issuetype");
    if (!issueType) {
        return Wrap("GetTargetMetaIssueType", issueType.error());
    }
    std::string id;
    std::string name;
    if (auto idText = StringMember(**issueType, "id")) {
        id = *idText;
    } else {
        log::Info(Sprintf("%s. issue type id not set. checking issue type name...",
                          idText.error().text()));
        auto nameText = StringMember(**issueType, "name");
        if (!nameText) {
            return Wrap("GetTargetMetaIssueType", nameText.error());
        }
        name = ToLower(*nameText);
    }
    if (ToMetaProject) {
        for (const jira::MetaIssueType& type : ToMetaProject->IssueTypes.Values) {
            // The emptiness checks keep the unused key from matching a type whose id or name is
            // empty; the first match in Values wins.
            if ((!id.empty() && id == type.Id) || (!name.empty() && name == ToLower(type.Name))) {
                return type;
            }
        }
    }
    return Wrap("GetTargetMetaIssueType",
                Error(Sprintf("issue type not found on project meta of %s",
                              SyncConfig.serverTo.projectkey)));
}

// The list comes first from IssueTypeFieldMapping, then from FieldsOnUse, which may make a remote
// read on first use; an id known to neither fails. The field matches by lowercased name, or by
// exact FieldId against the lowercased query, so a FieldId with capitals can match only by name.
// Example: "Summary" matches name "summary" or FieldId "summary".
Result<jira::MetaIssueField> SyncMetaProject::GetField(std::string_view issueTypeId,
                                                       std::string_view field) const {
    const jira::MetaIssueFields* fields = nullptr;
    if (const auto it = IssueTypeFieldMapping.find(std::string(issueTypeId));
        it != IssueTypeFieldMapping.end()) {
        fields = &it->second;
    } else if (FieldsOnUse && std::ranges::any_of(IssueTypes.Values, [&](const auto& type) {
                   return type.Id == issueTypeId;
               })) {
        fields = &FieldsOnUse->Get(std::string(issueTypeId));
    } else {
        return Fail(
            Sprintf("%s issue type does not exists. could not retrieve fields for this issue type",
                    issueTypeId));
    }
    const std::string wanted = ToLower(field);
    for (const jira::MetaIssueField& candidate : fields->Values) {
        if (ToLower(candidate.Name) == wanted || candidate.FieldId == wanted) {
            return candidate;
        }
    }
    return Fail(
        Sprintf("%s field does not exists from the create issue meta configuration", wanted));
}

// Copies field by field and keeps the input order; an empty input gives empty Values.
jira::MetaIssueTypes
convertToMetaIssueTypes(const std::vector<jira::CloudCreateMetaIssueType>& issueTypes) {
    jira::MetaIssueTypes converted;
    for (const jira::CloudCreateMetaIssueType& type : issueTypes) {
        jira::MetaIssueType meta;
        meta.Self = type.Self;
        meta.Id = type.ID;
        meta.Description = type.Description;
        meta.Name = type.Name;
        meta.Subtask = type.Subtask;
        converted.Values.push_back(std::move(meta));
    }
    return converted;
}

// Cloud's Key becomes FieldId, which is what GetField compares against.
jira::MetaIssueFields
convertToMetaIssueFields(const std::vector<jira::CloudCreateMetaIssueFields>& fields) {
    jira::MetaIssueFields converted;
    for (const jira::CloudCreateMetaIssueFields& field : fields) {
        jira::MetaIssueField meta;
        meta.Required = field.Required;
        meta.Schema.Type = field.Schema.Type;
        meta.Schema.System = field.Schema.System;
        meta.Schema.Custom = field.Schema.Custom;
        meta.Name = field.Name;
        meta.FieldId = field.Key;
        meta.AutocompleteUrl = field.AutoCompleteURL;
        meta.HasDefaultValue = field.HasDefaultValue;
        meta.Operations = field.Operations;
        meta.AllowedValues = field.AllowedValues;
        converted.Values.push_back(std::move(meta));
    }
    return converted;
}

} // namespace quorvex::run
