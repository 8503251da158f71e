#include "sync/pair_workers.hpp"

#include "config/config.hpp"
#include "http/site_pacer.hpp"
#include "http/transport.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvex::sync {
namespace {

// What the workers of one page share.
class PageWork {
public:
    PageWork(run::PushContext& ctx,
             const std::vector<jira::Issue>& issues,
             const std::function<void(size_t)>& sync)
        : m_ctx(ctx), m_sync(sync), m_ended(issues.size(), false), m_waitsFor(issues.size()) {
        std::map<std::string, size_t, std::less<>> indexOf;
        for (size_t i = 0; i < issues.size(); ++i) {
            for (const std::string& key : PairDependencies(ctx, issues[i])) {
                // Only an earlier pair is waited for: a parent later in the page is synced
                // after its child, as it was when the pairs went one at a time.
                if (auto earlier = indexOf.find(key); earlier != indexOf.end()) {
                    m_waitsFor[i].push_back(earlier->second);
                }
            }
            indexOf.emplace(issues[i].Key, i);
        }
    }

    void Work() {
        for (;;) {
            const std::optional<size_t> next = take();
            if (!next) {
                return;
            }
            run(*next);
        }
    }

    // The error that ended the run, after the lines of the pair it ended: its fatal entry
    // is the last line before the run's closing line, as when one pair is synced at a time.
    void RethrowFatal() const {
        if (m_fatal) {
            log::WriteHeldLines(m_fatalLines);
            std::rethrow_exception(m_fatal);
        }
    }

private:
    // The next pair to sync once what it waits for has ended; none when the page is done or
    // the run stops.
    std::optional<size_t> take() {
        std::unique_lock lock(m_mutex);
        if (m_stopping || m_next == m_ended.size() || m_ctx.stopHere()) {
            return std::nullopt;
        }
        const size_t index = m_next++;
        m_changed.wait(lock, [&] {
            return m_stopping || std::ranges::all_of(m_waitsFor[index], [&](size_t earlier) {
                       return static_cast<bool>(m_ended[earlier]);
                   });
        });
        // A stop that came while it waited leaves it to the next run, as any pair not begun;
        // it has ended for the pairs that wait for it.
        if (m_stopping || m_ctx.stopHere()) {
            m_ended[index] = true;
            m_changed.notify_all();
            return std::nullopt;
        }
        return index;
    }

    void run(size_t index) {
        {
            log::HeldLines lines;
            try {
                m_sync(index);
            } catch (const http::RequestsEnded&) {
                // Another worker's fatal error ended the run while this pair was in flight.
            } catch (...) {
                endRun(std::current_exception(), lines.Take());
            }
        }
        std::lock_guard lock(m_mutex);
        m_ended[index] = true;
        m_changed.notify_all();
    }

    void endRun(std::exception_ptr error, std::vector<std::string> lines) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_fatal) {
                m_fatal = std::move(error);
                m_fatalLines = std::move(lines);
            } else {
                log::WriteHeldLines(lines);
            }
            m_stopping = true;
            m_changed.notify_all();
        }
        for (const auto& transport : {m_ctx.fromServerTransport, m_ctx.toServerTransport}) {
            if (transport && transport->Pacer()) {
                transport->Pacer()->EndRequests();
            }
        }
    }

    run::PushContext& m_ctx;
    const std::function<void(size_t)>& m_sync;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_next = 0;
    std::vector<bool> m_ended;
    // The earlier pairs each pair waits for.
    std::vector<std::vector<size_t>> m_waitsFor;
    bool m_stopping = false;
    std::exception_ptr m_fatal;
    std::vector<std::string> m_fatalLines;
};

} // namespace

std::vector<std::string> PairDependencies(const run::PushContext& ctx, const jira::Issue& source) {
    std::vector<std::string> keys;
    if (!source.Fields) {
        return keys;
    }
    if (source.Fields->Parent && !source.Fields->Parent->Key.empty()) {
        keys.push_back(source.Fields->Parent->Key);
    }
    const std::string& epicLink = ctx.conf.serverFrom.customFields.epicLink;
    if (auto link = source.Fields->Custom.find(epicLink);
        !epicLink.empty() && link != source.Fields->Custom.end() && link->second.is_string()) {
        keys.push_back(link->second.get<std::string>());
    }
    return keys;
}

void SyncPagePairs(run::PushContext& ctx,
                   const std::vector<jira::Issue>& issues,
                   const std::function<void(size_t)>& sync) {
    if (ctx.jobs <= 1) {
        for (size_t i = 0; i < issues.size(); ++i) {
            if (ctx.stopHere()) {
                break;
            }
            sync(i);
        }
        return;
    }
    PageWork work(ctx, issues, sync);
    {
        std::vector<std::jthread> workers;
        const size_t count = std::min(issues.size(), static_cast<size_t>(ctx.jobs));
        for (size_t i = 0; i < count; ++i) {
            workers.emplace_back([&work] { work.Work(); });
        }
    }
    // Every worker has stopped: what the run does next (recording the pairs that finished,
    // its closing line) sends requests again.
    for (const auto& transport : {ctx.fromServerTransport, ctx.toServerTransport}) {
        if (transport && transport->Pacer()) {
            transport->Pacer()->ResumeRequests();
        }
    }
    work.RethrowFatal();
}

void ForEachAtOnce(const run::PushContext& ctx,
                   size_t count,
                   const std::function<void(size_t)>& work) {
    if (ctx.jobs <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::atomic<size_t> next = 0;
    std::mutex failedMutex;
    std::exception_ptr failed;
    {
        std::vector<std::jthread> workers;
        for (size_t w = 0; w < std::min(count, static_cast<size_t>(ctx.jobs)); ++w) {
            workers.emplace_back([&] {
                for (size_t i = next++; i < count; i = next++) {
                    log::HeldLines lines;
                    try {
                        work(i);
                    } catch (...) {
                        std::lock_guard lock(failedMutex);
                        if (!failed) {
                            failed = std::current_exception();
                        }
                    }
                }
            });
        }
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

} // namespace quorvex::sync
