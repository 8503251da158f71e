#include "sync/batch_step.hpp"

#include "config/config.hpp"
#include "config/urls.hpp"
#include "content/attachments.hpp"
#include "content/comment_sync.hpp"
#include "content/priority_comments.hpp"
#include "core/clock.hpp"
#include "core/jira_time.hpp"
#include "core/text.hpp"
#include "http/write_guard.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "run/pair_state.hpp"
#include "run/plan.hpp"
#include "run/push_context.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"
#include "sync/edit_compare.hpp"
#include "sync/issue_errors.hpp"
#include "sync/issue_update.hpp"
#include "sync/new_issue.hpp"
#include "sync/page_clients.hpp"
#include "sync/pair_records.hpp"
#include "sync/pair_workers.hpp"
#include "sync/raw_requests.hpp"
#include "sync/remote_links.hpp"
#include "sync/sync_back.hpp"
#include "sync/sync_issue_property.hpp"
#include "workflow/workflow_step.hpp"

#include <mutex>
#include <set>
#include <vector>

namespace quorvex::sync {

namespace {

using run::kMirrantError;

// What every issue of one page shares.
struct PageValues {
    std::string targetProjectKey;
    std::string sourceBaseURL;
    std::string targetBaseURL;
    std::string issueURL;
    PageClients clients;
};

// The sync of one pair: the source issue, what the page's target search found for it (its
// pair unchanged since its last sync, or its target), and (left by Run) what the page records
// for it afterwards.
class IssueStep {
public:
    IssueStep(run::PushContext& ctx,
              const PageValues& page,
              jira::Issue source,
              const PageTargets& targets)
        : m_ctx(ctx), m_page(page), m_source(std::move(source)), m_targets(targets) {}

    Outcome Run();

    // What to record for the pair once the page is done; nullopt when the sync wrote no
    // property (nothing synced, or a step before the properties failed).
    std::optional<PairRecord> TakeRecord() { return std::move(m_record); }

private:
    Outcome create(Time startOfChanges);
    Outcome edit(const jira::Issue& target, Time startOfChanges);
    void followUp(run::TargetIssue target, bool targetExists, Time startOfChanges);
    void addTargetRemoteLink(const std::string& targetKey);
    void ensureTargetRemoteLink(const std::string& targetKey);
    void linkSourceToTarget(run::TargetIssue target, bool targetExists);
    void setProperties(run::TargetIssue target, Time startOfChanges);
    void carryTargetProperty(Json& body, const IssueSyncPropertyValue& value) const;

    void flagError() { m_ctx.mirrantErrorDetected = true; }

    run::PushContext& m_ctx;
    const PageValues& m_page;
    jira::Issue m_source;
    const PageTargets& m_targets;
    Time m_targetBefore;               // `updated` of an existing target when its sync began
    bool m_targetPropertySent = false; // in the create or edit body
    // The pair's last sync, complete, left the remote links of both issues in place: an
    // incremental run does not read them again (a full run does, and repairs a removed one).
    bool m_linksKnown = false;
    std::optional<PairRecord> m_record;
};

std::string_view typeName(const jira::Issue& issue) {
    return issue.Fields ? std::string_view(issue.Fields->Type.Name) : std::string_view();
}

Outcome IssueStep::Run() {
    const std::string typeId = m_source.Fields ? m_source.Fields->Type.ID : std::string();
    if (!m_ctx.issueTypeMap.contains(typeId)) {
        log::Info(Sprintf("%s will be skipped - issuetype '%s' is not mapped or ignored in config",
                          m_source.Key,
                          typeName(m_source)));
        if (m_ctx.plan) {
            m_ctx.plan->Skip(Sprintf("issue type '%s' is not mapped", typeName(m_source)));
        }
        return Outcome::Skipped;
    }
    if (m_targets.unchanged.contains(m_source.Key)) {
        return Outcome::Unchanged;
    }
    if (auto known = m_targets.found.find(m_source.Key); known != m_targets.found.end()) {
        if (m_ctx.stopHere()) {
            return Outcome::NotStarted;
        }
        m_linksKnown = m_ctx.incremental() && !m_targets.lookedUp.contains(m_source.Key);
        return edit(known->second, UTCNow(m_ctx.clock));
    }
    auto existing = m_ctx.defaultSearchHelperService->SearchSyncedIssue(
        m_page.targetProjectKey, m_source.Key, false, true);
    if (!existing) {
        // The cause goes beside the message: which request failed and how.
        log::Error(Sprintf("Unable to search if the issue %s is existing. Skipping issue create.",
                           m_source.Key),
                   {{"error", existing.error()}});
        return Outcome::Skipped;
    }
    // The last moment to leave the pair to the next run: it has written nothing yet.
    if (m_ctx.stopHere()) {
        return Outcome::NotStarted;
    }
    const Time startOfChanges = UTCNow(m_ctx.clock);
    if (existing->Issues.empty()) {
        return create(startOfChanges);
    }
    return edit(existing->Issues.front(), startOfChanges);
}

Outcome IssueStep::create(Time startOfChanges) {
    log::Info(Sprintf(" ********* Creating new issue based on - %s ********* ", m_source.Key));
    const std::string sourceLinkURL = Sprintf("%s/browse/%s", m_page.sourceBaseURL, m_source.Key);
    auto payload = generateNewIssue(m_ctx, m_source, *m_ctx.defaultSyncMeta);
    if (!payload) {
        log::Error(Sprintf("%s - Generating New Issue Error: %s", kMirrantError, payload.error()));
        flagError();
        return Outcome::Failed;
    }
    carryTargetProperty(*payload, {startOfChanges, UTCNow(m_ctx.clock), m_source.Key, {}});
    auto created = postIssue(m_page.issueURL, *payload, *m_ctx.toPushAuthentication);
    if (!created && http::IsRefusedWrite(created.error())) {
        // A plan: what the new issue would get follows from its source.
        return Outcome::Created;
    }
    if (!created) {
        // The issue may be stored all the same (an answer lost on the way back).
        m_ctx.defaultSearchHelperService->NoteCreateUnsure(m_source.Key);
        log::Error(Sprintf("%s - Posting Issue Error: %s", kMirrantError, created.error()));
        flagError();
        return Outcome::Failed;
    }
    m_targetPropertySent = true;
    if (created->ID.empty()) {
        return Outcome::Skipped;
    }
    m_ctx.defaultSearchHelperService->NoteCreatedIssue(
        m_source.Key, created->ID, created->Key, *payload);
    log::Info(Sprintf("Issue created %s for %s", created->Key, m_source.Key));
    addTargetRemoteLink(created->Key);
    followUp(&*created, false, startOfChanges);
    return Outcome::Created;
}

// What follows the create or the edit of one target issue, in this order: each step reads
// what the steps before it wrote on either site.
void IssueStep::followUp(run::TargetIssue target, bool targetExists, Time startOfChanges) {
    handleSystemFieldsSyncBack(m_source, target, *m_ctx.defaultSyncMeta, targetExists);
    content::handleCommentSyncDirection(
        m_ctx, {*m_page.clients.source, *m_page.clients.target}, m_source, target, targetExists);
    if (!content::handleAttachmentSyncDirection(m_ctx, m_source, target, targetExists)) {
        flagError();
    }
    linkSourceToTarget(target, targetExists);
    content::syncPriorityComments(m_ctx, m_source, target, m_page.clients.target->IssueService);
    workflow::SyncWorkflowStatusOrEndRun(m_ctx, m_source, target);
    setProperties(target, startOfChanges);
}

void IssueStep::addTargetRemoteLink(const std::string& targetKey) {
    const std::string summary = m_source.Fields ? m_source.Fields->Summary : std::string();
    const Json link = {{"object",
                        {{"url", Sprintf("%s/browse/%s", m_page.sourceBaseURL, m_source.Key)},
                         {"title", Sprintf("%s - %s", m_source.Key, TrimSpace(summary))}}}};
    const std::string url =
        m_page.targetBaseURL + "/rest/api/latest/issue/" + targetKey + "/remotelink";
    if (auto posted = postJSON(url, link, *m_ctx.toPushAuthentication); !posted) {
        log::Error(Sprintf("%s - Posting Remote Link Error: %s", kMirrantError, posted.error()));
        flagError();
    }
}

// An existing target may miss its link to the source: the run that created it lost the
// create's answer, or the link's, and sent neither again.
void IssueStep::ensureTargetRemoteLink(const std::string& targetKey) {
    const std::string sourceURL = Sprintf("%s/browse/%s", m_page.sourceBaseURL, m_source.Key);
    if (auto has = hasRemoteLink(m_ctx, m_page.clients.target->IssueService, targetKey, sourceURL);
        has && !*has) {
        addTargetRemoteLink(targetKey);
    }
}

// The source issue links to its target; a new target's link is added without looking, an
// existing target's only when the source does not have it yet.
void IssueStep::linkSourceToTarget(run::TargetIssue target, bool targetExists) {
    const config::Server& from = m_ctx.conf.serverFrom;
    if (!from.createTargetRemoteLink) {
        return;
    }
    const std::string base = m_ctx.conf.CustomIssueLink(m_page.targetBaseURL);
    const std::string key = run::TargetKey(target);
    const std::string url = Sprintf("%s/browse/%s", base, key);
    const std::string title = Sprintf("%s [%s-%s]", key, base, run::TargetID(target));
    if (targetExists) {
        if (!m_linksKnown) {
            processSourceRemoteLinks(m_ctx, m_source, url, title);
        }
        return;
    }
    if (from.isJiraServiceDesk) {
        return;
    }
    addRemoteLink(
        m_ctx, m_page.clients.source->IssueService, m_source.ID, m_source.Key, url, title);
}

// The target's sync property travels in the create or edit body: no request of its own.
void IssueStep::carryTargetProperty(Json& body, const IssueSyncPropertyValue& value) const {
    body["properties"] =
        Json::array({{{"key", std::string(kSyncIssuePropertyKey)}, {"value", ToJSON(value)}}});
}

// The target's property is written now unless its create or edit carried it; the source's, which
// carries the pair's state, once the page's pairs are read back.
void IssueStep::setProperties(run::TargetIssue target, Time startOfChanges) {
    SyncIssuePropertyHelperService properties{*m_ctx.defaultSyncMeta, m_source, target};
    auto values = properties.Values(startOfChanges, UTCNow(m_ctx.clock));
    if (!values) {
        return;
    }
    if (!m_targetPropertySent) {
        properties.WriteTarget(*values);
    }
    m_record = PairRecord{m_source.Key,
                          run::TargetKey(target),
                          values->source,
                          run::UpdatedOf(m_source),
                          m_targetBefore,
                          true};
}

Outcome IssueStep::edit(const jira::Issue& target, Time startOfChanges) {
    log::Info(
        Sprintf(" ********** Issue Already Exists on Target Project - %s, Type: %s ********** ",
                m_source.Key,
                typeName(m_source)));
    log::Info(Sprintf("Updating issue based on - %s", m_source.Key));
    const std::string editURL = m_page.issueURL + "/" + target.Key;
    m_targetBefore = run::UpdatedOf(target);
    auto change = updateIssue(m_ctx, m_source, target, *m_ctx.defaultSyncMeta);
    if (!change) {
        log::Error(Sprintf("%s - generating Edit Issue Data - %s ERROR: %s. \n",
                           kMirrantError,
                           target.Key,
                           change.error()));
        flagError();
        return Outcome::Failed;
    }
    if (!EditChangesTarget(*change, target)) {
        // Nothing to send. The target's property only says which source it was made from:
        // written when it does not say so yet, else left as it is.
        log::Info(
            Sprintf("%s already holds every field of %s; no edit sent", target.Key, m_source.Key));
        m_targetPropertySent = TargetPropertyNamesSource(target, m_source.Key);
    } else {
        SyncIssuePropertyHelperService properties{*m_ctx.defaultSyncMeta, m_source, &target};
        if (auto values = properties.Values(startOfChanges, UTCNow(m_ctx.clock))) {
            carryTargetProperty(*change, values->target);
        }
        // In a plan the edit is refused and recorded; the steps after it are planned all the
        // same.
        if (auto sent = put(editURL, *change, *m_ctx.toPushAuthentication);
            !sent && !http::IsRefusedWrite(sent.error())) {
            log::Error(Sprintf(
                "%s - Edit Issue - %s ERROR: %s. \n", kMirrantError, target.Key, sent.error()));
            flagError();
            return Outcome::Failed;
        }
        m_targetPropertySent = change->contains("properties");
    }
    if (!m_linksKnown) {
        ensureTargetRemoteLink(target.Key);
    }
    followUp(&target, true, startOfChanges);
    return Outcome::Updated;
}

PageValues preparePage(run::PushContext& ctx) {
    PageValues page;
    page.targetProjectKey = ctx.conf.serverTo.projectkey;
    page.sourceBaseURL = config::BuildURL(ctx.conf.serverFrom).String();
    page.targetBaseURL = config::BuildURL(ctx.conf.serverTo).String();
    page.issueURL = page.targetBaseURL + "/rest/api/latest/issue";
    auto clients = preparePageClients(ctx);
    if (!clients) {
        log::Fatal(Sprintf("error creating issues. cannot create %s client", clients.error().side)
                   + clients.error().error.text());
    }
    page.clients = *std::move(clients);
    return page;
}

} // namespace

Time UTCNow(const Clock& clock) {
    return Time(std::chrono::floor<std::chrono::microseconds>(clock.Now()),
                std::chrono::minutes(0));
}

void CountIssue(run::PushContext& ctx,
                const std::string& sourceKey,
                const std::function<Outcome()>& step) {
    // The pair's own flag tells whether this issue failed; it joins the run's when it ends.
    run::PairErrorFlag pairFlag(ctx.mirrantErrorDetected);
    IssueErrorScope errors;
    if (ctx.plan) {
        ctx.plan->BeginIssue(sourceKey);
    }
    Outcome outcome = step();
    if (ctx.plan) {
        // In a plan the writes a run would make were refused: the issue counts as the run
        // would count it, and only a failure of something else is one.
        const auto writes = ctx.plan->EndIssue(ctx.mirrantErrorDetected);
        if (writes.writes > 0) {
            ctx.mirrantErrorDetected = false;
            outcome = writes.create ? Outcome::Created : Outcome::Updated;
        }
    }
    if (ctx.mirrantErrorDetected) {
        outcome = Outcome::Failed;
    }
    if (outcome == Outcome::NotStarted) {
        return;
    }
    std::lock_guard lock(ctx.progressMutex);
    ctx.counts.Record(sourceKey, outcome, errors.First());
    if (ctx.progress.onChange) {
        ctx.progress.onChange();
    }
}

void createAndInsertIssues(run::PushContext& ctx, const jira::SearchIssues& page) {
    const PageValues values = preparePage(ctx);
    const std::optional<long> sourceWrites = SourceWrites(ctx);
    const PageTargets targets = ReadPageTargets(ctx, page);
    if (!targets.unchanged.empty()) {
        log::Info(Sprintf("%d of the page's %d issues are unchanged since their last sync",
                          targets.unchanged.size(),
                          page.Issues.size()));
    }
    std::vector<PairRecord> records;
    std::mutex recordsMutex;
    try {
        SyncPagePairs(ctx, page.Issues, [&](size_t i) {
            const jira::Issue& source = page.Issues[i];
            CountIssue(ctx, source.Key, [&] {
                IssueStep step(ctx, values, source, targets);
                const Outcome outcome = step.Run();
                if (auto record = step.TakeRecord()) {
                    // CountIssue cleared the flag for this issue: it tells whether a step failed.
                    record->complete = !ctx.mirrantErrorDetected && outcome != Outcome::Failed;
                    if (ctx.plan) {
                        // The source's property is the pair's last write: in a plan it belongs
                        // to the issue's own lines.
                        RecordPairs(ctx, {*std::move(record)});
                    } else {
                        std::lock_guard lock(recordsMutex);
                        records.push_back(*std::move(record));
                    }
                }
                return outcome;
            });
        });
    } catch (const log::FatalExit&) {
        // The pairs synced before the end still get their record; the one that ended the run
        // has none and is synced again next time.
        RecordPairs(ctx, records, sourceWrites);
        throw;
    }
    RecordPairs(ctx, records, sourceWrites);
}

} // namespace quorvex::sync
