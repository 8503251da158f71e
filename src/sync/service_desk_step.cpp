/*
 * Brings one page of source issues to a service desk as customer requests.
 * createAndInsertServiceDeskIssues prepares a DeskPage once, holding the source domain and the
 * page's clients, and every issue's RequestStep reads it by reference. For each issue, Run
 * searches for a request by the marker in its summary and checks whether the run should stop. It
 * then takes the time its changes start and either creates a request with followUpNew or follows
 * up the one found with followUpExisting. Both follow-up paths end with the workflow step and then
 * the sync properties, which are stamped with that start time and the time they finish.
 */
#include "sync/service_desk_step.hpp"

#include "config/config.hpp"
#include "config/urls.hpp"
#include "content/attachments.hpp"
#include "content/comment_sync.hpp"
#include "content/markup.hpp"
#include "content/priority_comments.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "jira/jql.hpp"
#include "jira/sd_service.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"
#include "sync/batch_step.hpp"
#include "sync/page_clients.hpp"
#include "sync/pair_workers.hpp"
#include "sync/payload_parts.hpp"
#include "sync/remote_links.hpp"
#include "sync/sd_helper_service.hpp"
#include "sync/sync_back.hpp"
#include "sync/sync_issue_property.hpp"
#include "workflow/workflow_step.hpp"

namespace quorvex::sync {

namespace {

using run::kMirrantError;

// What every issue of one page shares.
struct DeskPage {
    // The host of the source server's URL. It goes into each request's marker and into the
    // generated request, so a change here also stops existing requests from being found.
    std::string sourceDomain;
    PageClients clients;
};

// The remote link between a source issue and its request.
struct RequestLink {
    std::string url;
    std::string title;
};

// One per issue. The page is held by reference and must outlive the step; the source issue is
// moved in.
class RequestStep {
public:
    RequestStep(run::PushContext& ctx, const DeskPage& page, jira::Issue source)
        : m_ctx(ctx), m_page(page), m_source(std::move(source)) {}

    Outcome Run();

private:
    std::vector<jira::SDRequest> findRequests() const;
    Outcome create(Time startOfChanges);
    std::optional<jira::SDRequest> newRequest();
    void followUpNew(const jira::SDRequest& request, Time startOfChanges);
    void followUpExisting(const jira::SDRequest& request, Time startOfChanges);
    void comments(const jira::SDRequest& request, bool requestExists);
    void addSourceRemoteLink(const jira::SDRequest& created);
    void setProperties(const jira::SDRequest& request, Time startOfChanges);
    std::optional<RequestLink> requestLink(const jira::SDRequest& request) const;

    void flagError() { m_ctx.mirrantErrorDetected = true; }

    run::PushContext& m_ctx;
    const DeskPage& m_page;
    jira::Issue m_source;
};

// The outcome counted for the issue: NotStarted when the run stops first, Created, Skipped or
// Failed from create, and Updated whenever a request already exists, even if nothing on it
// changed.
Outcome RequestStep::Run() {
    const std::vector<jira::SDRequest> found = findRequests();
    // The last moment to leave the pair to the next run: it has written nothing yet.
    if (m_ctx.stopHere()) {
        return Outcome::NotStarted;
    }
    // Taken after the search and before the first write, and later passed to setProperties as the
    // start of this issue's changes.
    const Time startOfChanges = UTCNow(m_ctx.clock);
    if (found.empty()) {
        return create(startOfChanges);
    }
    // With several matching requests, only the first one found is followed up.
    const jira::SDRequest& request = found.front();
    log::Info(Sprintf(" ********** Request already exists for Issue: %s - %s ********** ",
                      m_source.Key,
                      request.Key));
    followUpExisting(request, startOfChanges);
    return Outcome::Updated;
}

// The requests whose summary holds this issue's marker. The search term is a text search
// that also answers the requests of longer keys (ABC-10 for ABC-1); the marker with its
// closing parenthesis tells them apart.
std::vector<jira::SDRequest> RequestStep::findRequests() const {
    const std::string marker = jira::RequestMarker(m_page.sourceDomain, m_source.Key);
    std::vector<jira::SDRequest> found;
    auto searched =
        m_page.clients.target->ServiceDesk.SearchRequests(marker, [&](const jira::SDRequest& r) {
            // The search callback keeps only requests whose summary contains the full marker.
            // Returning an empty Status lets the search go on through every result.
            if (RequestSummary(r).find(marker) != std::string::npos) {
                found.push_back(r);
            }
            return quorvex::Status{};
        });
    // A failed search is fatal, since without it a request could be created twice.
    if (!searched) {
        log::Fatal(searched.error().text());
    }
    return found;
}

Outcome RequestStep::create(Time startOfChanges) {
    auto request = newRequest();
    if (!request) {
        return Outcome::Skipped;
    }
    // Per-issue failures are split: no mapped request type is Skipped, with nothing written, while
    // a failed create is Failed and sets the run's error flag.
    auto created = m_page.clients.target->ServiceDesk.Create(*request);
    if (!created) {
        log::Error(
            Sprintf("%s - New Request error. Error given: %s \n\n", kMirrantError, *created.err));
        flagError();
        return Outcome::Failed;
    }
    // The new request's id is recorded under the source key with the run's search helper before
    // any follow-up step runs.
    m_ctx.defaultSearchHelperService->NoteCreatedIssue(m_source.Key, created.value.ID);
    log::Info(Sprintf("Request created %s for %s", created.value.Key, m_source.Key));
    followUpNew(created.value, startOfChanges);
    return Outcome::Created;
}

// The request to create for the source issue, or none when no request type maps to it.
std::optional<jira::SDRequest> RequestStep::newRequest() {
    auto requestType = SDHelperService(*m_ctx.defaultSyncMeta, m_ctx.requestTypeMap)
                           .GetTargetRequestTypeIdForSD(m_source);
    if (!requestType) {
        // Logs the quorvex::Error the failure holds when Find returns one, else the failure
        // itself.
        const quorvex::Error* reason = requestType.error().Find<quorvex::Error>();
        log::Error(Sprintf("Target request type was not found for Issue %s. Skipping this issue.",
                           m_source.Key),
                   {{"error", reason != nullptr ? *reason : requestType.error()}});
        return std::nullopt;
    }
    log::Info(
        Sprintf(" ********** Pushing new Request based on Issue %s ********** ", m_source.Key));
    jira::SDRequest request;
    request.ServiceDeskID = m_ctx.conf.serverTo.serviceDesk.id;
    request.RequestTypeID = *requestType;
    // A source issue without fields gives the markup updater a null field set and an empty
    // attachment map.
    const jira::IssueFields* fields = m_source.Fields ? &*m_source.Fields : nullptr;
    content::MarkupUpdater markup(fields,
                                  fields != nullptr
                                      ? content::BuildAttachmentMap(fields->Attachments)
                                      : content::AttachmentMap{},
                                  content::kSyncToTarget);
    const config::Server& from = m_ctx.conf.serverFrom;
    // Other system fields are carried over only when the source enables them and also lists labels
    // among them.
    jira::GenerateRequestFromIssue(request,
                                   m_source,
                                   m_page.sourceDomain,
                                   markup,
                                   from.syncOtherSystemFields
                                       && from.syncOtherSystemFieldsList.labels);
    // The request keeps its default priority unless mappedPriorityID finds a target priority for
    // the source's.
    if (auto priority = mappedPriorityID(m_ctx, m_source, false)) {
        jira::SetPriority(request, *priority);
    }
    return request;
}

// What follows the create of a request, in this order: comments before attachments, so a
// new request shows its history before the files the customer sees announced.
void RequestStep::followUpNew(const jira::SDRequest& request, Time startOfChanges) {
    // The last argument is whether the request already existed: false here, true in
    // followUpExisting.
    handleSystemFieldsSyncBack(m_source, &request, *m_ctx.defaultSyncMeta, false);
    comments(request, false);
    if (!content::handleAttachmentSyncDirection(m_ctx, m_source, &request, false)) {
        flagError();
    }
    // A new request cannot have a link yet, so this adds one without checking first.
    // followUpExisting goes through processSourceRemoteLinks, which checks first.
    addSourceRemoteLink(request);
    content::syncPriorityComments(m_ctx, m_source, &request, m_page.clients.target->IssueService);
    // The workflow step runs before the properties are set, so a run that it ends leaves this
    // request without its sync properties.
    workflow::SyncWorkflowStatusOrEndRun(m_ctx, m_source, &request);
    setProperties(request, startOfChanges);
}

// What follows finding an existing request, in this order: attachments before comments, so
// thumbnails in the request's comments find the files already copied to the issue.
void RequestStep::followUpExisting(const jira::SDRequest& request, Time startOfChanges) {
    handleSystemFieldsSyncBack(m_source, &request, *m_ctx.defaultSyncMeta, true);
    if (!content::handleAttachmentSyncDirection(m_ctx, m_source, &request, true)) {
        flagError();
    }
    comments(request, true);
    // For an existing request only createTargetRemoteLink is checked. A new request's link also
    // requires a source that is not a service desk.
    if (m_ctx.conf.serverFrom.createTargetRemoteLink) {
        if (auto link = requestLink(request)) {
            processSourceRemoteLinks(m_ctx, m_source, link->url, link->title);
        }
    }
    content::syncPriorityComments(m_ctx, m_source, &request, m_page.clients.target->IssueService);
    workflow::SyncWorkflowStatusOrEndRun(m_ctx, m_source, &request);
    setProperties(request, startOfChanges);
}

void RequestStep::comments(const jira::SDRequest& request, bool requestExists) {
    run::PushContext& ctx = m_ctx;
    const content::CommentSites sites{
        *m_page.clients.source, *m_page.clients.target, [&ctx](std::string_view issueID) {
            const jira::SearchIssues found = ctx.defaultSearchHelperService->GetIssuesByJQL(
                0, "issuekey = " + jira::JQLString(issueID));
            if (!found.WarningMessages.empty() || !found.ErrorMessages.empty()) {
                log::Fatal(Sprintf("%v ; %v",
                                   run::ListText(found.WarningMessages),
                                   run::ListText(found.ErrorMessages)));
            }
            if (found.Issues.empty()) {
                log::Fatal(Sprintf("could not find issue for issuekey: %s", issueID));
            }
            return found.Issues.front();
        }};
    content::handleCommentSyncDirection(m_ctx, sites, m_source, &request, requestExists);
}

// The link base is the target's issueLinkURL when set, else the request's portal address;
// the address keeps the portal path on the base's host.
std::optional<RequestLink> RequestStep::requestLink(const jira::SDRequest& request) const {
    // A request without a web link gets no remote link at all, on either path.
    if (!request.Links || request.Links->Web.empty()) {
        return std::nullopt;
    }
    const std::string& web = request.Links->Web;
    const std::string base = m_ctx.conf.CustomIssueLink(web);
    // For a request with key SD-5 and id 1234, the title is "SD-5 [base-1234]", where base is the
    // link base chosen above.
    return RequestLink{config::ReplaceDomainInURL(web, base),
                       Sprintf("%s [%s-%s]", request.Key, base, request.ID)};
}

void RequestStep::addSourceRemoteLink(const jira::SDRequest& created) {
    const config::Server& from = m_ctx.conf.serverFrom;
    // A service desk source, or one that does not ask for links, gets no link back to the new
    // request.
    if (from.isJiraServiceDesk || !from.createTargetRemoteLink) {
        return;
    }
    const auto link = requestLink(created);
    if (!link) {
        return;
    }
    addRemoteLink(m_ctx,
                  m_page.clients.source->IssueService,
                  m_source.ID,
                  m_source.Key,
                  link->url,
                  link->title);
}

void RequestStep::setProperties(const jira::SDRequest& request, Time startOfChanges) {
    SyncIssuePropertyHelperService properties{*m_ctx.defaultSyncMeta, m_source, &request};
    // The properties record the span from startOfChanges, taken before the first write, to this
    // moment after the last one.
    properties.SetSyncIssueProperties(startOfChanges, UTCNow(m_ctx.clock));
}

DeskPage prepareDeskPage(run::PushContext& ctx) {
    DeskPage page;
    page.sourceDomain = config::GetDomainFromURL(config::BuildURL(ctx.conf.serverFrom));
    auto clients = preparePageClients(ctx);
    // Without both clients no issue of the page can be handled, so the failure is fatal and names
    // the side that failed.
    if (!clients) {
        log::Fatal(Sprintf("error creating service desk issues. cannot create %s client",
                           clients.error().side),
                   {{"error", clients.error().error}});
    }
    page.clients = *std::move(clients);
    return page;
}

} // namespace

std::string RequestSummary(const jira::SDRequest& request) {
    // RequestFieldValues must be an array of objects with "fieldId" and "value". The first entry
    // whose fieldId is "summary" and whose value is a string wins; anything else gives an empty
    // summary, which matches no marker.
    if (!request.RequestFieldValues.is_array()) {
        return {};
    }
    for (const Json& field : request.RequestFieldValues) {
        const Json* id = field.is_object() ? FindMember(field, "fieldId") : nullptr;
        const Json* value = field.is_object() ? FindMember(field, "value") : nullptr;
        if (id != nullptr && *id == "summary" && value != nullptr && value->is_string()) {
            return value->get<std::string>();
        }
    }
    return {};
}

void createAndInsertServiceDeskIssues(run::PushContext& ctx, const jira::SearchIssues& page) {
    const DeskPage values = prepareDeskPage(ctx);
    // values lives until SyncPagePairs returns, and every pair reads the same clients from it.
    // CountIssue records each RequestStep outcome under the source key.
    SyncPagePairs(ctx, page.Issues, [&](size_t i) {
        const jira::Issue& source = page.Issues[i];
        CountIssue(ctx, source.Key, [&] { return RequestStep(ctx, values, source).Run(); });
    });
}

} // namespace quorvex::sync
