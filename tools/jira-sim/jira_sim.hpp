// jira-sim: an in-memory Jira site (Server or Cloud flavour) served over HTTP on
// 127.0.0.1, for tests, benchmarks and the demo. One Site is one Jira base URL.
//
// Typical test use:
//
//     auto site = quorvex::jirasim::Site::Start(R"({"flavour": "server", ...})").value();
//     std::string base = site->BaseURL();          // http://127.0.0.1:PORT/jira
//     ... run the tool against base ...
//     auto issue = site->Issue("ABC-1");           // as GET rest/api/2/issue/ABC-1 renders it
//     auto calls = site->Journal();                // every request, credentials removed
//
// The seed format and the supported JQL are described in the README, section "The Jira
// simulator (jira-sim)". Every method is safe to call from any thread while
// the site serves requests.
#pragma once

#include "core/error.hpp"
#include "tls.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jirasim {

using Json = nlohmann::json;

// One request as the site received it. Authorization, Proxy-Authorization and Cookie
// headers are never recorded.
struct JournalEntry {
    std::string method;
    std::string path;  // as received, decoded, including the context path
    std::string query; // raw query text without "?", may be empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;       // request body text; empty for multipart uploads and bodies > 1 MiB
    std::uint64_t bodySize; // bytes of the body; for multipart uploads, of the file parts
    int status;             // status answered (0 when the connection was dropped)
    std::string user;  // authenticated user's name (Server) or accountId (Cloud); empty if none
    std::string fault; // the random fault this request met (FaultKindName); empty if none
    // When the site received the request, on the site's own clock (skew included).
    std::chrono::system_clock::time_point received{};
};

// A fault applied to requests whose method and path match. Faults are checked in the
// order they were added; the first one that applies wins.
struct Fault {
    std::string method;      // "GET", "POST", ...; empty matches every method
    std::string pathPattern; // ECMAScript regex searched in the path as received
    int skip = 0;            // let this many matching requests through first
    int times = 1;           // then apply to this many matches; 0 means every later match
    std::chrono::milliseconds latency{0}; // wait before answering (may combine with status)
    int status = 0;                       // answer with this status (0: no status fault)
    std::optional<int> retryAfter;        // Retry-After header in seconds
    std::string body;                     // answer body for the status fault
    bool dropConnection = false;          // close the connection without any answer
    bool afterHandling = false; // handle the request normally (e.g. store the upload), then
                                // replace the answer with the status fault, or with
                                // dropConnection close the connection instead of answering
    // Sends only the first cutBodyAt bytes of the answer's body (the status fault's, or the
    // normal answer's when status is 0) while announcing its whole length, then closes the
    // connection: a truncated answer.
    std::optional<std::size_t> cutBodyAt;
    // With cutBodyAt: instead of closing, sends nothing more and holds the connection open
    // until the site stops, so only the client's own time limit ends the exchange.
    bool stall = false;
};

// What a random fault does. The Lost kinds handle the request first (a write is stored),
// then lose the answer as a gateway or a broken connection would.
enum class FaultKind {
    Status500,
    Status502,
    Status503,   // with Retry-After
    Status429,   // with Retry-After
    Dropped,     // connection closed before the request is handled
    Latency,     // answered normally after RandomFaults::latency
    LostDropped, // handled, then the connection closed without an answer
    Lost502,     // handled, then answered 502
    Lost504,     // handled, then answered 504
    LostCut,     // handled, then half the answer's body sent and the connection closed
};

inline constexpr FaultKind kAllFaultKinds[] = {FaultKind::Status500,
                                               FaultKind::Status502,
                                               FaultKind::Status503,
                                               FaultKind::Status429,
                                               FaultKind::Dropped,
                                               FaultKind::Latency,
                                               FaultKind::LostDropped,
                                               FaultKind::Lost502,
                                               FaultKind::Lost504,
                                               FaultKind::LostCut};

// "500", "502", "503", "429", "dropped", "latency", "lost-dropped", "lost-502", "lost-504",
// "lost-cut".
std::string_view FaultKindName(FaultKind kind);

// Faults drawn at random, yet repeatably: each request whose path matches draws from a
// generator seeded with `seed`, so the same seed and the same order of requests meet the
// same faults. Faults added with AddFault come first.
struct RandomFaults {
    std::uint64_t seed = 1;
    double rate = 0.03;           // share of requests that meet a fault
    std::vector<FaultKind> kinds; // drawn evenly; empty means every kind
    std::chrono::milliseconds latency{20};
    int retryAfter = 1;      // seconds, with 503 and 429
    std::string pathPattern; // ECMAScript regex searched in the path; empty: all
};

struct SiteOptions {
    // 0 picks a free port.
    int port = 0;
    // The clock that stamps created/updated times and change logs, reads serverInfo's time and
    // JQL's "now", and times the burst limits and the journal; defaults to the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;
    // How far the site's clock runs ahead of `clock` (negative: behind); wins over the seed's
    // "clockSkewSeconds".
    std::optional<std::chrono::seconds> clockSkew;
    // Burst limits per second, answered with 429 as Jira Cloud does: requests per resource and
    // method, and writes per issue; 0 switches one off. Win over the seed's "burstLimit" and
    // "issueWriteLimit".
    std::optional<int> burstLimit;
    std::optional<int> issueWriteLimit;
    // Every request waits this long before it is handled; wins over the seed's "latencyMs".
    std::optional<std::chrono::milliseconds> latency;
    // How a request's latency is waited for; defaults to sleeping. A test may record it instead.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Worker threads: the most connections the site serves at once (a keep-alive connection
    // holds its thread until it closes).
    int threads = 32;
    // Where uploaded attachment bodies are kept; defaults to a fresh directory under the
    // system temporary directory, removed when the site stops.
    std::string attachmentDir;
    // Serve https only, with a self-signed certificate for 127.0.0.1 that every https site of
    // the process shares (CAFile names it for clients to trust).
    bool tls = false;
    // Serve https with this certificate instead (see TestAuthority): a site of its own
    // authority, or a certificate made out for another name.
    std::optional<TLSIdentity> tlsIdentity;
};

class Site {
public:
    // Starts a site from a seed (JSON text or parsed) on 127.0.0.1.
    static Result<std::unique_ptr<Site>> Start(std::string_view seedJson, SiteOptions options = {});
    static Result<std::unique_ptr<Site>> Start(const Json& seed, SiteOptions options = {});

    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // Stops serving; idempotent. The state stays readable.
    void Stop();

    // "http://127.0.0.1:PORT" (https for a TLS site) followed by the context path (no
    // trailing slash).
    std::string BaseURL() const;
    // The PEM file of the certificate a TLS site presents; empty for a plain site.
    std::string CAFile() const;
    int Port() const;
    // The "name" of the seed (empty when none).
    std::string Name() const;

    // --- state, read ---
    // The whole state in the seed format; starting a site from it gives the same state,
    // except that passwords and tokens are never written out.
    Json Dump() const;
    // The issue as "GET rest/api/2/issue/KEY?expand=changelog" renders it; nullopt if unknown.
    std::optional<Json> Issue(std::string_view keyOrId) const;
    // Keys of the issues matching a JQL query (all pages), or the JQL error text.
    Result<std::vector<std::string>> Search(std::string_view jql) const;
    // Comments of an issue as the comment resource renders them (empty when unknown).
    std::vector<Json> Comments(std::string_view keyOrId) const;
    // Attachment metadata as the issue's "attachment" field renders it.
    std::vector<Json> Attachments(std::string_view keyOrId) const;
    // Content of an attachment (read from its file); nullopt if unknown.
    std::optional<std::string> AttachmentContent(std::string_view attachmentId) const;
    std::vector<Json> RemoteLinks(std::string_view keyOrId) const;
    std::optional<Json> Property(std::string_view keyOrId, std::string_view propertyKey) const;
    // Change-log histories, oldest first.
    std::vector<Json> Changelog(std::string_view keyOrId) const;
    std::vector<JournalEntry> Journal() const;
    // Journal entries whose method equals `method` (empty: any) and whose path contains
    // `pathPart`.
    std::vector<JournalEntry> Journal(std::string_view method, std::string_view pathPart) const;

    // --- state, change (as the named user, or the seed's first user when empty) ---
    // Creates an issue from a seed-format issue object; returns its key.
    Result<std::string> CreateIssue(const Json& seedIssue);
    // Applies a REST edit body ({"fields": {...}, "update": {...}}), writing the change log.
    Status EditIssue(std::string_view keyOrId, const Json& editBody, std::string_view user = {});
    Status
    Transition(std::string_view keyOrId, std::string_view transitionId, std::string_view user = {});
    Result<std::string>
    AddComment(std::string_view keyOrId, std::string_view body, std::string_view user = {});
    Status EditComment(std::string_view keyOrId,
                       std::string_view commentId,
                       std::string_view body,
                       std::string_view user = {});
    Result<std::string> AddAttachment(std::string_view keyOrId,
                                      std::string_view filename,
                                      std::string_view content,
                                      std::string_view user = {});
    Status SetProperty(std::string_view keyOrId, std::string_view propertyKey, const Json& value);
    // Cloud only: whether the old search resources answer (true) or are gone with 410.
    void SetLegacySearch(bool enabled);
    // Cloud only: an issue created through the REST interface from now on stays out of the
    // enhanced search's answers for that many searches, unless a search names it in
    // "reconcileIssues" (as Jira's eventually consistent index does). 0 switches the lag off.
    void SetSearchLag(int searches);
    // Cloud only: the most issues a page of the enhanced search holds when fields are asked
    // for (100 by default; Jira answers fewer than maxResults when many fields are asked for).
    void SetEnhancedPageCap(int issues);
    // The site's clock, skew included.
    std::chrono::system_clock::time_point Now() const;
    void SetClockSkew(std::chrono::seconds skew);
    // Burst limits per second (0: none): requests per resource and method, writes per issue.
    void SetBurstLimits(int perResource, int issueWrites);
    void SetLatency(std::chrono::milliseconds latency);
    // Server: forgets the failed logins of a user (every user when empty), ending a CAPTCHA.
    void ClearFailedLogins(std::string_view user = {});

    // --- connections ---
    // Connections open now (accepted and not yet closed), and the most open at once since the
    // start or the last reset.
    int OpenConnections() const;
    int PeakConnections() const;
    void ResetPeakConnections();

    void AddFault(Fault fault);
    // Starts (or, with nullopt, stops) random faults; the generator restarts from the seed.
    void SetRandomFaults(std::optional<RandomFaults> faults);
    // Removes the added faults and stops the random ones.
    void ClearFaults();
    void ClearJournal();

    // Called with each request as it arrives, before it is handled and before its body is
    // read, on the thread that serves it: a test acts at a chosen request there (signals the
    // client, say), or holds the request open until it lets it go. Empty removes the hook.
    void SetRequestHook(std::function<void(const JournalEntry&)> hook);

    struct Impl;

private:
    explicit Site(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace quorvex::jirasim
