/*
 * Builds the JSON summary a monitor reads after a push and writes it to disk. FillFromPush copies
 * a push's outcome counts, progress, failures and each site's request counters into a RunSummary,
 * and ToJSON turns that struct into one object. CheckSummaryFile is the probe before work starts;
 * WriteSummaryFile is the final write. Both go through the same file, the path with ".tmp"
 * appended, so a probe leaves nothing behind that the write would trip over.
 */
#include "sync/run_summary.hpp"

#include "core/text.hpp"
#include "core/time_text.hpp"
#include "http/transport.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace quorvex::sync {
namespace {

// Each time gets the local offset in force at that instant, so a run that crosses a clock change
// reports each end with its own offset.
std::string timeText(Clock::TimePoint t) {
    return FormatRFC3339Nano(t, LocalOffset(t));
}

Json siteJSON(const SiteSummary& site) {
    return {{"url", site.url},
            {"project", site.project},
            {"requests", site.requests},
            {"retries", site.retries},
            {"tooManyRequests", site.tooManyRequests}};
}

// A site without a transport keeps its zero counters. The three atomics are loaded one by one, so
// with requests still in flight they need not be a single snapshot.
void fillSite(SiteSummary& site, const std::shared_ptr<http::Transport>& transport) {
    if (!transport) {
        return;
    }
    const http::SiteCounters& counters = *transport->Counters();
    site.requests = counters.requests.load();
    site.retries = counters.retries.load();
    site.tooManyRequests = counters.tooManyRequests.load();
}

// For example "out/summary.json" becomes "out/summary.json.tmp", in the same directory, so the
// rename below stays on one filesystem.
std::filesystem::path temporaryBeside(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    return tmp;
}

} // namespace

Json RunSummary::ToJSON() const {
    Json failedIssues = Json::array();
    // failures is a std::map, so failedIssues always lists the keys in sorted order.
    for (const auto& [key, firstError] : failures) {
        failedIssues.push_back({{"key", key}, {"error", firstError}});
    }
    Json out = {
        {"command", "pushIssues"},
        {"status", status},
        {"exitStatus", exitStatus},
        {"start", timeText(start)},
        {"end", timeText(end)},
        {"mode", mode},
        {"counts",
         {{"created", created},
          {"updated", updated},
          {"unchanged", unchanged},
          {"skipped", skipped},
          {"failed", failed}}},
        {"progress",
         {{"pagesRead", pagesRead},
          {"issuesDone", issuesDone},
          {"issuesTotal", issuesTotal ? Json(*issuesTotal) : Json(nullptr)}}},
        {"sites", {{"source", siteJSON(source)}, {"target", siteJSON(target)}}},
        {"failedIssues", failedIssues},
    };
    // The "signal" and "error" keys appear only for runs that set them; every other key is always
    // present.
    if (!signal.empty()) {
        out["signal"] = signal;
    }
    if (!error.empty()) {
        out["error"] = error;
    }
    return out;
}

void FillFromPush(RunSummary& summary, const run::PushContext& ctx) {
    summary.created = ctx.counts.Count(run::PushOutcome::Created);
    summary.updated = ctx.counts.Count(run::PushOutcome::Updated);
    summary.unchanged = ctx.counts.Count(run::PushOutcome::Unchanged);
    summary.skipped = ctx.counts.Count(run::PushOutcome::Skipped);
    summary.failed = ctx.counts.Count(run::PushOutcome::Failed);
    summary.pagesRead = ctx.progress.pagesRead;
    summary.issuesDone = ctx.counts.Done();
    // A negative total means the search reported none, so issuesTotal stays empty and ToJSON
    // writes null.
    if (ctx.progress.total >= 0) {
        summary.issuesTotal = ctx.progress.total;
    }
    summary.failures = ctx.counts.Failures();
    fillSite(summary.source, ctx.fromServerTransport);
    fillSite(summary.target, ctx.toServerTransport);
}

Status CheckSummaryFile(const std::filesystem::path& path) {
    const std::filesystem::path tmp = temporaryBeside(path);
    {
        // Opening with trunc creates the file or empties it, and the inner block closes it before
        // it is removed.
        std::ofstream probe(tmp, std::ios::binary | std::ios::trunc);
        if (!probe) {
            return Fail(Sprintf("cannot write %s: %s", tmp.string(), std::strerror(errno)));
        }
    }
    std::error_code ec;
    // A failed removal is ignored: the probe has already shown the path can be written.
    std::filesystem::remove(tmp, ec);
    return {};
}

Status WriteSummaryFile(const std::filesystem::path& path, const Json& summary) {
    const std::filesystem::path tmp = temporaryBeside(path);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        // Write errors may only surface when the buffer is flushed, so the stream state is checked
        // after flush, not after the insertion.
        out << summary.dump(2) << '\n';
        out.flush();
        if (!out) {
            return Fail(Sprintf("cannot write %s: %s", tmp.string(), std::strerror(errno)));
        }
    }
    std::error_code ec;
    // The rename replaces any summary already at path. If it fails, the complete temporary file
    // stays beside it.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        return Fail(Sprintf("cannot write %s: %s", path.string(), ec.message()));
    }
    return {};
}

} // namespace quorvex::sync
