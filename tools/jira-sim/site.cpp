// The HTTP side of a simulated site: listening, authentication, the journal, fault
// injection and dispatch to the resource routes.
#include "jira_sim.hpp"
#include "jql.hpp"
#include "routes.hpp"
#include "tls_identity.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace quorvex::jirasim {

namespace {

// Decodes standard base64 by collecting 6 bits per character and emitting a byte each time 8 or
// more are held. bits starts at -8 so the first byte comes out after the second character.
// Decoding stops at the first character outside the alphabet, so '=' padding or any stray byte
// ends it. Example: "YWI=" gives 24 bits from Y, W and I, emits "ab", then stops at '='.
std::string base64Decode(std::string_view in) {
    static const std::string chars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned val = 0;
    int bits = -8;
    for (char c : in) {
        auto pos = chars.find(c);
        if (pos == std::string::npos) {
            break;
        }
        val = (val << 6) + static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 0) {
            out += static_cast<char>((val >> static_cast<unsigned>(bits)) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

// Decides which request headers stay out of the journal: credentials, cookies and the address and
// port entries. The header name is lower-cased before the lookup, so any capitalisation matches.
bool isCredentialHeader(const std::string& name) {
    static const std::vector<std::string> hidden = {"authorization",
                                                    "proxy-authorization",
                                                    "cookie",
                                                    "remote_addr",
                                                    "remote_port",
                                                    "local_addr",
                                                    "local_port"};
    return std::find(hidden.begin(), hidden.end(), Lower(name)) != hidden.end();
}

// Searches every Cookie header in turn and returns the value of the first "name=value" pair whose
// name matches exactly. Pairs are split on ';' with leading spaces removed. An absent cookie gives
// an empty string, which callers treat as no session.
std::string cookieValue(const httplib::Request& req, const std::string& name) {
    for (size_t n = 0; n < req.get_header_value_count("Cookie"); ++n) {
        std::string all = req.get_header_value("Cookie", n);
        std::stringstream ss(all);
        std::string part;
        while (std::getline(ss, part, ';')) {
            part.erase(0, part.find_first_not_of(' '));
            if (part.starts_with(name + "=")) {
                return part.substr(name.size() + 1);
            }
        }
    }
    return {};
}

// Calls act with every connected TCP socket of this process whose local port is localPort
// and, when peerPort is not 0, whose peer port is peerPort.
template <typename Act> void forEachConnection(int localPort, int peerPort, Act act) {
    // Walks this process's open descriptors. Entries such as "." turn into 0 through atoi and are
    // skipped along with stdin, stdout and stderr. Descriptors that are not IPv4 sockets, or that
    // have no peer, fail the checks below and are passed over.
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return;
    }
    while (dirent* e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        if (fd <= 2) {
            continue;
        }
        sockaddr_in local{}, peer{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0
            || local.sin_family != AF_INET) {
            continue;
        }
        len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
            continue;
        }
        if (ntohs(local.sin_port) == localPort
            && (peerPort == 0 || ntohs(peer.sin_port) == peerPort)) {
            act(fd);
        }
    }
    closedir(dir);
}

// Closes the connection a request came in on, before any answer is written, the way a
// crashed proxy or a reset connection looks to the client.
void dropConnection(const httplib::Request& req) {
    // The peer port tells this request's connection apart from the other keep-alive connections on
    // the same listening port. Shutting down both directions makes the client see the connection
    // end with no answer.
    forEachConnection(req.local_port, req.remote_port, [](int fd) { shutdown(fd, SHUT_RDWR); });
}

// Reads the rest of a request body and throws it away, for paths that answer without using the
// body. Multipart bodies need both a part callback and a data callback. A null reader means there
// is no body to read.
void drainBody(const httplib::ContentReader* reader, const httplib::Request& req) {
    if (reader == nullptr) {
        return;
    }
    if (req.is_multipart_form_data()) {
        (*reader)([](const httplib::MultipartFormData&) { return true; },
                  [](const char*, size_t) { return true; });
    } else {
        (*reader)([](const char*, size_t) { return true; });
    }
}

// Connections are counted where the server hands each accepted one to a worker: the task
// runs until the connection closes (a keep-alive connection serves many requests).
class CountingPool : public httplib::TaskQueue {
public:
    // open and peak belong to the site, so Site::OpenConnections and PeakConnections read them
    // while this pool runs.
    CountingPool(size_t threads, std::atomic<int>& open, std::atomic<int>& peak)
        : m_pool(threads), m_open(open), m_peak(peak) {}

    // A connection counts as open from the moment it is queued, even before a worker thread picks
    // it up.
    void enqueue(std::function<void()> fn) override {
        const int now = ++m_open;
        // Raises the peak without a lock. On failure compare_exchange_weak reloads seen, so the
        // loop ends once the peak is at least now. Example: open goes to 3 while the peak is 2, so
        // the peak becomes 3.
        int seen = m_peak.load();
        while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
        }
        // fn serves the whole connection, so the count drops only when that connection ends.
        m_pool.enqueue([this, fn = std::move(fn)] {
            fn();
            --m_open;
        });
    }

    void shutdown() override { m_pool.shutdown(); }

private:
    httplib::ThreadPool m_pool;
    std::atomic<int>& m_open;
    std::atomic<int>& m_peak;
};

// yyyy-MM-ddTHH:mm:ss.SSSZ, as Cloud's rate-limit headers give a time.
std::string isoUtc(std::int64_t ms) {
    // Relies on FormatTimeAt's text at offset 0 ending in a five-character suffix, which is cut
    // off and replaced by "Z".
    std::string time = FormatTimeAt(ms, 0);
    return time.substr(0, time.size() - 5) + "Z";
}

// Sliding one-second windows of admitted requests, one per limited key.
class BurstLimiter {
public:
    struct Limit {
        std::string key;
        int perSecond = 0;
        const char* reason = "";
    };

    struct Refusal {
        std::int64_t resetAt = 0; // when the window has room again, epoch ms
        int perSecond = 0;
        const char* reason = "";
    };

    // Counts the request on every limit, or refuses it (counting nothing) when one is full.
    std::optional<Refusal> Admit(std::int64_t now, const std::vector<Limit>& limits) {
        std::lock_guard lock(m_mutex);
        for (const auto& l : limits) {
            auto& window = m_windows[l.key];
            // Timestamps exactly 1000 ms old leave the window. Example: perSecond 2 with
            // admissions at 100 and 600 refuses a request at 900, with resetAt 1100. At 1100 the
            // entry at 100 is dropped and the request is admitted.
            while (!window.empty() && window.front() <= now - 1000) {
                window.pop_front();
            }
            // Every limit is checked before any is counted, so a request refused by its second
            // limit leaves no mark on its first.
            if (static_cast<int>(window.size()) >= l.perSecond) {
                return Refusal{window.front() + 1000, l.perSecond, l.reason};
            }
        }
        for (const auto& l : limits) {
            m_windows[l.key].push_back(now);
        }
        return std::nullopt;
    }

private:
    std::mutex m_mutex;
    // Windows are keyed by the limit's key string; each deque holds admission times in epoch ms,
    // oldest first.
    std::map<std::string, std::deque<std::int64_t>> m_windows;
};

// How a login went: a user, none, or a user whose logins wait for a CAPTCHA.
struct Login {
    // -1 means no user matched.
    int user = -1;
    bool captcha = false;
    bool failedPassword = false; // basic auth of a known user with a wrong password
};

} // namespace

// An empty parameter gives the fallback. stoi reads a leading number, so "12abc" gives 12.
// Non-numeric or out-of-range text throws, and the fallback is returned then too.
int Call::IntParam(const std::string& name, int fallback) const {
    std::string v = Param(name);
    try {
        return v.empty() ? fallback : std::stoi(v);
    } catch (const std::exception&) {
        return fallback;
    }
}

// Gathers repeated parameters and comma lists into one list. Example: fields=a,b&fields=c gives a,
// b, c.
std::vector<std::string> Call::ListParam(const std::string& name) const {
    std::vector<std::string> out;
    for (size_t n = 0; n < req.get_param_value_count(name.c_str()); ++n) {
        for (auto& item : SplitCommas(req.get_param_value(name.c_str(), n))) {
            out.push_back(std::move(item));
        }
    }
    return out;
}

IssueView Call::View() const {
    IssueView view;
    // Joins the listed fields back into one comma-separated string, whether they came from one
    // parameter or several.
    for (const auto& f : ListParam("fields")) {
        view.fields += (view.fields.empty() ? "" : ",") + f;
    }
    const std::vector<std::string> expand = ListParam("expand");
    const auto expands = [&](const char* what) {
        return std::find(expand.begin(), expand.end(), what) != expand.end();
    };
    // Matches whole expand tokens only, so "changelog" inside a longer token does not count.
    view.changelog = expands("changelog");
    view.renderedFields = expands("renderedFields");
    // properties is set only when the parameter is present, so an absent parameter stays apart
    // from an empty one.
    if (req.has_param("properties")) {
        view.properties = ListParam("properties");
    }
    return view;
}

// Routes are tried in the order they were added, and the first one with a matching pattern and
// method wins. pathKnown reports whether any pattern matched at all, under any method; handle uses
// it to answer 405 instead of 404.
const Route* Router::Match(const std::string& method, Call& call, bool& pathKnown) const {
    pathKnown = false;
    for (const auto& r : m_routes) {
        std::smatch m;
        if (std::regex_match(call.rel, m, r.pattern)) {
            pathKnown = true;
            if (r.method == method) {
                call.m = std::move(m);
                return &r;
            }
        }
    }
    return nullptr;
}

// A negative startAt becomes 0. maxResults is clamped to [1, cap]: with cap 100, 5000 gives 100
// and 0 gives 1.
Paging ReadPaging(const Call& c, int defaultMax, int cap) {
    return {std::max(0, c.IntParam("startAt", 0)),
            std::clamp(c.IntParam("maxResults", defaultMax), 1, cap)};
}

// A start past the end gives an empty array. At most p.max items are copied from index p.start on.
Json Slice(const Json& all, const Paging& p) {
    Json out = Json::array();
    for (size_t n = static_cast<size_t>(p.start);
         n < all.size() && out.size() < static_cast<size_t>(p.max);
         ++n) {
        out.push_back(all[n]);
    }
    return out;
}

// Example: start 50, max 50 and 100 items gives true; start 40 gives false.
bool IsLast(const Json& all, const Paging& p) {
    return static_cast<size_t>(p.start + p.max) >= all.size();
}

void SendJSON(Call& c, int status, const Json& body) {
    c.res.status = status;
    c.res.set_content(body.dump(), "application/json;charset=UTF-8");
}

void SendEmpty(Call& c, int status) {
    c.res.status = status;
    c.res.body.clear();
}

void SendErrors(Call& c, int status, std::vector<std::string> messages, Json errors) {
    SendJSON(c, status, {{"errorMessages", std::move(messages)}, {"errors", std::move(errors)}});
}

void SendIssueNotFound(Call& c) {
    SendErrors(c, 404, {"Issue does not exist or you do not have permission to see it."});
}

// An empty body parses as an empty object. On bad JSON the 400 answer is already written when
// nullopt comes back, so callers only need to stop.
std::optional<Json> BodyJSON(Call& c) {
    try {
        return Json::parse(c.body.empty() ? std::string("{}") : c.body);
    } catch (const Json::exception&) {
        SendErrors(c, 400, {"Unexpected character in the request body: not valid JSON."});
        return std::nullopt;
    }
}

// An HTTPS server with the identity's certificate and key.
Result<std::unique_ptr<httplib::Server>> tlsServer(const TLSIdentity& identity) {
    // Each BIO reads from the PEM text in memory and is freed when it goes out of scope.
    auto pemBio = [](const std::string& pem) {
        return std::unique_ptr<BIO, decltype(&BIO_free)>(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    };
    auto certBio = pemBio(identity.certPEM);
    auto keyBio = pemBio(identity.keyPEM);
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), &X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!cert || !key) {
        return Fail("tls: cannot read the certificate or the key");
    }
    // The server takes its own references to both.
    auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    if (!server->is_valid()) {
        return Fail("tls: the certificate and the key do not make a server");
    }
    return std::unique_ptr<httplib::Server>(std::move(server));
}

// State shared by the server's worker threads. st is guarded by st.mutex, the journal by
// journalMutex, the scripted and random faults by faultMutex, and the hook by hookMutex. The
// connection counters are atomics. stopping, with stallCv, releases answers held back by a
// stalling fault.
struct Site::Impl {
    Store st;
    std::unique_ptr<httplib::Server> server;
    std::string scheme = "http";
    std::string caFile;
    std::thread thread;
    // Stays 0 until a bind succeeds; Start treats 0 as a failure to listen.
    int port = 0;
    // Set only when Start made a temporary attachment directory, which the destructor then
    // removes.
    bool ownsDir = false;
    // Makes Stop idempotent, because the destructor calls it again.
    bool stopped = false;
    Router router;

    std::mutex journalMutex;
    std::vector<JournalEntry> journal;

    std::atomic<int> openConnections{0};
    std::atomic<int> peakConnections{0};
    BurstLimiter limiter;
    // Used for the site-wide latency, so tests can replace real waiting. A fault's own latency
    // sleeps for real.
    std::function<void(std::chrono::milliseconds)> sleep;

    struct ActiveFault {
        Fault fault;
        std::regex re;
        // seen counts the requests that matched the fault, including those it skipped; applied
        // counts the times it fired.
        int seen = 0;
        int applied = 0;
    };

    std::mutex hookMutex;
    std::shared_ptr<const std::function<void(const JournalEntry&)>> requestHook;

    std::mutex faultMutex;
    std::vector<ActiveFault> faults;
    std::optional<RandomFaults> random;
    std::optional<std::regex> randomPath;
    // The splitmix64 state. SetRandomFaults sets it to the seed, and each call to nextRandom
    // advances it.
    std::uint64_t randomState = 0;

    // Stalled answers wait here until the site stops.
    std::mutex stallMutex;
    std::condition_variable stallCv;
    bool stopping = false;

    // Called by Stop before the server stops. Worker threads stuck in a stalled answer can then
    // return, and the join on the listening thread can finish.
    void wakeStalled() {
        std::lock_guard lock(stallMutex);
        stopping = true;
        stallCv.notify_all();
    }

    // Replaces the answer's body by a provider that sends its first `cut` bytes, then ends
    // the connection (or stalls); the Content-Length still announces the whole body.
    void cutBody(httplib::Response& res, std::size_t cut, bool stall) {
        // The body is held in a shared_ptr so the provider, which may be called after this
        // function returns, keeps it alive.
        auto full = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        // Removed first so the Content-Type set with the provider is the only one on the answer.
        res.headers.erase("Content-Type");
        // A cut longer than the body is clamped, so the whole body goes out and nothing is lost.
        // Example: a 1000-byte body with cut 200 writes 200 bytes, and the next call ends the
        // connection.
        cut = std::min(cut, full->size());
        res.set_content_provider(
            full->size(),
            type.empty() ? "application/json" : type,
            [this, full, cut, stall](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset < cut) {
                    return sink.write(full->data() + offset, std::min(length, cut - offset));
                }
                if (stall) {
                    std::unique_lock lock(stallMutex);
                    stallCv.wait(lock, [this] { return stopping; });
                }
                // Returning false ends the stream early, so the client gets fewer bytes than the
                // Content-Length announced.
                return false;
            });
    }

    // splitmix64: small, and the same sequence on every platform.
    std::uint64_t nextRandom() {
        // With the same seed and the same requests, the draws repeat in the same order.
        std::uint64_t z = (randomState += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Runs under faultMutex from takeFault, because it advances randomState. Each fault drawn uses
    // two numbers: one for whether it fires and one for its kind.
    std::optional<std::pair<FaultKind, Fault>> drawFault(const std::string& path) {
        if (!random || (randomPath && !std::regex_search(path, *randomPath))) {
            return std::nullopt;
        }
        // The top 53 bits become a double in [0, 1). With rate 0.1, about one request in ten that
        // passes the path filter gets a fault.
        const double draw = static_cast<double>(nextRandom() >> 11) * 0x1.0p-53;
        if (draw >= random->rate) {
            return std::nullopt;
        }
        const std::vector<FaultKind> all(std::begin(kAllFaultKinds), std::end(kAllFaultKinds));
        // An empty kinds list means every kind can be drawn, with equal chance.
        const std::vector<FaultKind>& kinds = random->kinds.empty() ? all : random->kinds;
        const FaultKind kind = kinds[nextRandom() % kinds.size()];
        return std::pair{kind, faultOfKind(kind, *random)};
    }

    // times is 0 because a drawn fault is used once and never stored. The statuses and bodies
    // mimic a server or gateway in front of the site.
    static Fault faultOfKind(FaultKind kind, const RandomFaults& r) {
        Fault f;
        f.times = 0;
        switch (kind) {
        case FaultKind::Status500:
            f.status = 500;
            break;
        case FaultKind::Status502:
        case FaultKind::Lost502:
            f.status = 502;
            f.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
            break;
        case FaultKind::Status503:
        case FaultKind::Status429:
            f.status = kind == FaultKind::Status503 ? 503 : 429;
            f.retryAfter = r.retryAfter;
            break;
        case FaultKind::Dropped:
        case FaultKind::LostDropped:
            f.dropConnection = true;
            break;
        case FaultKind::Latency:
            f.latency = r.latency;
            break;
        case FaultKind::Lost504:
            f.status = 504;
            f.body = "<html><body><h1>504 Gateway Time-out</h1></body></html>";
            break;
        case FaultKind::LostCut:
            f.cutBodyAt = 0; // half of the body, once it is known
            break;
        }
        // The lost kinds let the request take effect in the store and then lose the answer. A
        // client that retries will then meet the effects of its first attempt.
        f.afterHandling = kind == FaultKind::LostDropped || kind == FaultKind::Lost502
                          || kind == FaultKind::Lost504 || kind == FaultKind::LostCut;
        return f;
    }

    // Scripted faults are checked in the order they were added. A random draw happens only if none
    // of them fires. kindName is filled only for a random fault, and dispatch reads it to tell a
    // random cut from a scripted one.
    std::optional<Fault>
    takeFault(const std::string& method, const std::string& path, std::string& kindName) {
        std::lock_guard lock(faultMutex);
        for (auto& f : faults) {
            if ((!f.fault.method.empty() && f.fault.method != method)
                || !std::regex_search(path, f.re)) {
                continue;
            }
            // Example: skip 2, times 1 lets the first two matching requests pass, fails the third,
            // and passes every later one. times 0 fails every request after the skipped ones.
            if (f.seen++ < f.fault.skip) {
                continue;
            }
            if (f.fault.times != 0 && f.applied >= f.fault.times) {
                continue;
            }
            ++f.applied;
            return f.fault;
        }
        if (auto drawn = drawFault(path)) {
            kindName = FaultKindName(drawn->first);
            return drawn->second;
        }
        return std::nullopt;
    }

    // Holds st.mutex for its whole run, because a basic-auth attempt can change a user's
    // failed-login count. Basic credentials come first, then a bearer token, then a JSESSIONID
    // session cookie. A malformed pair or an unknown user name gives no user, without
    // failedPassword being set.
    Login authenticate(const httplib::Request& req) {
        std::string auth = req.get_header_value("Authorization");
        std::lock_guard lock(st.mutex);
        if (auth.starts_with("Basic ")) {
            std::string pair = base64Decode(auth.substr(6));
            auto colon = pair.find(':');
            if (colon == std::string::npos) {
                return {};
            }
            int u = st.FindUser(pair.substr(0, colon));
            if (u < 0) {
                return {};
            }
            UserRec& rec = st.users[static_cast<size_t>(u)];
            // Jira Server counts failed logins per user; from its limit on, every basic-auth
            // login of that user, right or wrong, needs a CAPTCHA solved in the browser.
            const bool counted = !st.cloud && st.captchaAfterFailedLogins > 0;
            // The check comes before the password test. Example: with a limit of 3, after three
            // wrong passwords even the right one gets a CAPTCHA, until ClearFailedLogins resets
            // the count.
            if (counted && rec.failedLogins >= st.captchaAfterFailedLogins) {
                return {u, true, false};
            }
            const std::string pass = pair.substr(colon + 1);
            // An empty stored password never matches, and an inactive user fails even with the
            // right password. A failure is counted on Server only, never on Cloud.
            if (!rec.password.empty() && rec.password == pass && rec.active) {
                rec.failedLogins = 0;
                return {u, false, false};
            }
            if (!st.cloud) {
                ++rec.failedLogins;
            }
            return {-1, false, true};
        }
        if (auth.starts_with("Bearer ")) {
            std::string token = auth.substr(7);
            // Users with no token are skipped, so an empty bearer token matches no one.
            for (size_t i = 0; i < st.users.size(); ++i) {
                if (!st.users[i].token.empty() && st.users[i].token == token) {
                    return {static_cast<int>(i), false, false};
                }
            }
            return {};
        }
        std::string session = cookieValue(req, "JSESSIONID");
        // A request with no session cookie gives an empty name and is never looked up as a
        // session.
        if (auto it = st.sessionUsers.find(session);
            !session.empty() && it != st.sessionUsers.end()) {
            return {it->second, false, false};
        }
        return {};
    }

    std::chrono::system_clock::time_point siteNow() const {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(st.NowMs()));
    }

    JournalEntry begin(const httplib::Request& req) {
        // Status, size and body start empty or zero. finish fills them once the exchange is
        // decided.
        JournalEntry e{req.method, req.path, "", {}, "", 0, 0, "", "", siteNow()};
        if (auto q = req.target.find('?'); q != std::string::npos) {
            e.query = req.target.substr(q + 1);
        }
        // Every other header is journaled as received, in the request's header order.
        for (const auto& [k, v] : req.headers) {
            if (!isCredentialHeader(k)) {
                e.headers.emplace_back(k, v);
            }
        }
        return e;
    }

    // A copy of the shared_ptr is handed out so the hook can run without the lock. SetRequestHook
    // can then swap it while an older hook is still being called.
    std::shared_ptr<const std::function<void(const JournalEntry&)>> requestHookNow() {
        std::lock_guard lock(hookMutex);
        return requestHook;
    }

    void record(JournalEntry e) {
        std::lock_guard lock(journalMutex);
        journal.push_back(std::move(e));
    }

    // A multipart body is only counted, never kept. Any other body is kept whole in call.body, and
    // its size is taken once it is fully read.
    void readBody(Call& call, const httplib::ContentReader* reader) {
        if (reader == nullptr) {
            return;
        }
        if (call.req.is_multipart_form_data()) {
            (*reader)([](const httplib::MultipartFormData&) { return true; },
                      [&](const char*, size_t n) {
                          call.bodySize += n;
                          return true;
                      });
            return;
        }
        (*reader)([&](const char* data, size_t n) {
            call.body.append(data, n);
            return true;
        });
        call.bodySize = call.body.size();
    }

    // Runs each request in this order: start the journal entry, call the hook, apply the site
    // latency, take a fault, then either answer the fault or handle the request. Every path ends
    // in finish, which writes exactly one journal entry.
    void dispatch(const httplib::Request& req,
                  httplib::Response& res,
                  const httplib::ContentReader* reader) {
        JournalEntry entry = begin(req);
        if (auto hook = requestHookNow()) {
            (*hook)(entry);
        }
        if (const int latency = st.latencyMs.load(); latency > 0) {
            sleep(std::chrono::milliseconds(latency));
        }
        // entry.fault gets the kind name only when the fault was drawn at random.
        std::optional<Fault> fault = takeFault(req.method, req.path, entry.fault);
        if (fault && fault->latency.count() > 0) {
            std::this_thread::sleep_for(fault->latency);
        }
        Call call{req, res, st, {}, {}, {}, -1, {}, nullptr, 0};
        // Journals the exchange; the client may send its next request as soon as the
        // connection drops, so this comes first then.
        auto finish = [&](bool answered) {
            // Status 0 in the journal marks an exchange whose answer never reached the client.
            // Bodies over 1 MiB, and multipart bodies, keep only their size.
            entry.status = answered ? res.status : 0;
            entry.bodySize = call.bodySize;
            if (call.bodySize <= 1024 * 1024 && !req.is_multipart_form_data()) {
                entry.body = std::move(call.body);
            }
            {
                std::lock_guard lock(st.mutex);
                entry.user = st.UserId(call.user);
            }
            record(std::move(entry));
        };
        if (fault && fault->dropConnection) {
            // A lost-dropped fault runs the handler first, so the store changes even though the
            // client hears nothing.
            if (fault->afterHandling) {
                handle(call, reader);
            }
            finish(false);
            dropConnection(req);
            return;
        }
        auto respondFault = [&] {
            res.status = fault->status;
            res.body = fault->body;
            // The type is chosen from the body's first character: '{' for JSON, '<' for HTML,
            // anything else for plain text.
            res.set_header("Content-Type",
                           fault->body.starts_with("{")   ? "application/json"
                           : fault->body.starts_with("<") ? "text/html;charset=UTF-8"
                                                          : "text/plain");
            if (fault->retryAfter) {
                res.set_header("Retry-After", std::to_string(*fault->retryAfter));
            }
        };
        // A fault before handling answers without touching the store, but still reads the body off
        // the connection. A fault after handling overwrites whatever the route answered.
        if (fault && fault->status != 0 && !fault->afterHandling) {
            drainBody(reader, req);
            respondFault();
        } else {
            handle(call, reader);
            if (fault && fault->status != 0) {
                respondFault();
            }
        }
        // cutBodyAt only needs to be set; a random cut carries 0 there. A non-empty kind name
        // marks the fault as drawn at random.
        const bool randomCut = fault && fault->cutBodyAt && !entry.fault.empty();
        if (randomCut && res.body.empty()) {
            // Nothing to cut (an empty or streamed answer): the answer is lost whole.
            finish(false);
            dropConnection(req);
            return;
        }
        if (fault && fault->cutBodyAt) {
            // A random cut keeps half of whatever the answer is.
            cutBody(res, randomCut ? res.body.size() / 2 : *fault->cutBodyAt, fault->stall);
        }
        finish(true);
    }

    // Jira Cloud's burst limits: requests per second to one resource with one method, and
    // writes per second to one issue. A refused request is answered 429 and counts nowhere.
    bool refusedByBurstLimit(Call& call, const Route& route) {
        // A value of 0 or less turns that limit off; with both off, no limiter state is touched.
        const int perResource = st.burstLimit.load();
        const int perIssue = st.issueWriteLimit.load();
        if (perResource <= 0 && perIssue <= 0) {
            return false;
        }
        std::vector<BurstLimiter::Limit> limits;
        if (perResource > 0) {
            // The per-resource window is keyed by the method and the route's source, so GET and
            // POST to the same route count apart.
            limits.push_back(
                {call.req.method + " " + route.source, perResource, "jira-burst-based"});
        }
        static const std::regex issuePath(
            "(?:rest/api/(?:2|3|latest)/issue|rest/servicedeskapi/request)/([^/]+)(?:/.*)?");
        std::smatch m;
        // Only non-GET requests on one issue's path, or on a service-desk request's path, count as
        // issue writes.
        if (perIssue > 0 && call.req.method != "GET" && std::regex_match(call.rel, m, issuePath)) {
            std::string issue = m[1].str();
            {
                std::lock_guard lock(st.mutex);
                if (const IssueRec* i = st.FindIssue(issue)) {
                    // The key is turned into the issue's id when the issue exists, so writes by
                    // key and by id share one window.
                    issue = i->id;
                }
            }
            limits.push_back({"issue " + issue, perIssue, "jira-per-issue-on-write"});
        }
        const std::int64_t now = st.NowMs();
        const auto refusal = limiter.Admit(now, limits);
        if (!refusal) {
            return false;
        }
        // Retry-After is the wait rounded up to whole seconds, and at least 1. Example: 250 ms
        // gives 1, 1000 ms gives 1 and 1001 ms gives 2.
        const std::int64_t wait = std::max<std::int64_t>(0, refusal->resetAt - now);
        call.res.set_header("Retry-After",
                            std::to_string(std::max<std::int64_t>(1, (wait + 999) / 1000)));
        call.res.set_header("X-RateLimit-Reset", isoUtc(refusal->resetAt));
        call.res.set_header("X-RateLimit-Limit", std::to_string(refusal->perSecond));
        call.res.set_header("X-RateLimit-Remaining", "0");
        call.res.set_header("RateLimit-Reason", refusal->reason);
        SendErrors(call, 429, {"Rate limit exceeded."});
        return true;
    }

    // Runs the checks in this order: context path, login (CAPTCHA, then 401), route match, burst
    // limit, then the route handler. Every early answer reads the body off the connection first.
    void handle(Call& call, const httplib::ContentReader* reader) {
        const std::string& cp = st.contextPath;
        const std::string& path = call.req.path;
        call.ctx.base = scheme + "://127.0.0.1:" + std::to_string(port) + cp;
        if (!path.starts_with(cp + "/")) {
            drainBody(reader, call.req);
            call.res.status = 404;
            call.res.set_content("<html><body>Not Found</body></html>", "text/html");
            return;
        }
        // rel has no leading slash. Route patterns and the paths below match against it.
        call.rel = path.substr(cp.size() + 1);
        // Any path other than API version 3, including "latest", renders as version 2.
        call.ctx.api = call.rel.starts_with("rest/api/3/") ? "3" : "2";
        const Login login = authenticate(call.req);
        call.user = login.user;
        if (login.captcha) {
            drainBody(reader, call.req);
            call.res.status = 403;
            call.res.set_header("X-Seraph-LoginReason", "AUTHENTICATION_DENIED");
            call.res.set_header("X-Authentication-Denied-Reason",
                                "CAPTCHA_CHALLENGE; login-url=" + call.ctx.base + "/login.jsp");
            call.res.set_content("<html><body>CAPTCHA required: log in through the browser."
                                 "</body></html>",
                                 "text/html;charset=UTF-8");
            return;
        }
        // serverInfo answers without credentials, as Jira's does (but not wrong ones).
        static const std::regex anonymous("rest/api/(?:2|3|latest)/serverInfo/?");
        // Anonymous access needs the Authorization header to be absent altogether, so a request
        // with wrong credentials still gets 401.
        const bool anonymousOk =
            !call.req.has_header("Authorization") && std::regex_match(call.rel, anonymous);
        if (call.user < 0 && !anonymousOk) {
            drainBody(reader, call.req);
            call.res.set_header("WWW-Authenticate", "Basic realm=\"protected-area\"");
            // The failed-login reason is only added on Server; Cloud answers 401 without it.
            if (login.failedPassword && !st.cloud) {
                call.res.set_header("X-Seraph-LoginReason", "AUTHENTICATED_FAILED");
            }
            SendErrors(
                call,
                401,
                {"You are not authenticated. Authentication required to perform this operation."});
            return;
        }
        bool known = false;
        const Route* route = router.Match(call.req.method, call, known);
        // Only requests that reach a real route count toward burst limits, so 404 and 405 answers
        // use up no window.
        if (route != nullptr && refusedByBurstLimit(call, *route)) {
            drainBody(reader, call.req);
            return;
        }
        if (route == nullptr) {
            drainBody(reader, call.req);
            if (known) {
                call.res.status = 405;
                return;
            }
            SendErrors(call, 404, {"null for uri: " + call.ctx.base + "/" + call.rel});
            return;
        }
        // A streaming handler reads the body itself through call.reader and runs without st.mutex
        // held. Whatever is left after it returns is then read and dropped.
        if (route->streaming) {
            call.reader = reader;
            route->handler(call);
            drainBody(call.reader, call.req);
            return;
        }
        // The body is read in full before the lock is taken, so a slow upload does not block other
        // requests.
        readBody(call, reader);
        std::lock_guard lock(st.mutex);
        route->handler(call);
    }
};

namespace {

// A plain server, or one that speaks only https with the given identity or else the
// process's shared certificate.
Status startServer(Site::Impl& impl, const SiteOptions& options) {
    // An explicit identity takes precedence over the tls flag. caFile is filled only for the
    // process's shared certificate.
    if (options.tlsIdentity) {
        impl.server = QUORVEX_TRY(tlsServer(*options.tlsIdentity));
        impl.scheme = "https";
        return {};
    }
    if (!options.tls) {
        impl.server = std::make_unique<httplib::Server>();
        return {};
    }
    auto identity = QUORVEX_TRY(SharedTlsIdentity());
    auto server = std::make_unique<httplib::SSLServer>(identity->cert, identity->key);
    if (!server->is_valid()) {
        return Fail("tls: the server cannot use the certificate");
    }
    impl.server = std::move(server);
    impl.scheme = "https";
    impl.caFile = identity->caFile;
    return {};
}

} // namespace

Site::Site(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Removes the attachment directory only after Stop has joined the server thread, so no request can
// still be writing into it.
Site::~Site() {
    Stop();
    if (m_impl->ownsDir) {
        std::error_code ec;
        std::filesystem::remove_all(m_impl->st.attachmentDir, ec);
    }
}

// A parse error is returned as a failure prefixed with "seed: ", not thrown.
Result<std::unique_ptr<Site>> Site::Start(std::string_view seedJson, SiteOptions options) {
    try {
        return Start(Json::parse(seedJson), std::move(options));
    } catch (const Json::exception& e) {
        return Fail(std::string("seed: ") + e.what());
    }
}

Result<std::unique_ptr<Site>> Site::Start(const Json& seed, SiteOptions options) {
    auto impl = std::make_unique<Impl>();
    Store& st = impl->st;
    st.clock = options.clock;
    // Without an injected sleep, the site latency waits in real time.
    impl->sleep = options.sleep ? options.sleep : [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
    st.attachmentDir = options.attachmentDir;
    if (st.attachmentDir.empty()) {
        // mkdtemp replaces the XXXXXX in place, so tmpl ends up holding the name of the created
        // directory.
        std::string tmpl = (std::filesystem::temp_directory_path() / "jira-sim-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            return Fail("cannot create a directory for attachments under " + tmpl);
        }
        st.attachmentDir = tmpl;
        impl->ownsDir = true;
    }
    // A seed that fails to load removes the directory this call made, so nothing is left behind.
    if (auto loaded = st.LoadSeed(seed); !loaded) {
        if (impl->ownsDir) {
            std::filesystem::remove_all(st.attachmentDir);
        }
        return Fail(loaded.error());
    }
    if (options.clockSkew) {
        st.clockSkewMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(*options.clockSkew).count();
    }
    if (options.burstLimit) {
        st.burstLimit = std::max(0, *options.burstLimit);
    }
    if (options.issueWriteLimit) {
        st.issueWriteLimit = std::max(0, *options.issueWriteLimit);
    }
    if (options.latency) {
        st.latencyMs = static_cast<int>(std::max<std::int64_t>(0, options.latency->count()));
    }
    if (auto started = startServer(*impl, options); !started) {
        if (impl->ownsDir) {
            std::filesystem::remove_all(st.attachmentDir);
        }
        return Fail(started.error());
    }
    // Order matters where paths overlap: "issue/createmeta" before "issue/{key}".
    AddMetaRoutes(impl->router);
    AddSearchRoutes(impl->router);
    AddAttachmentRoutes(impl->router);
    AddIssueRoutes(impl->router);
    AddServiceDeskRoutes(impl->router);
    AddConversionRoutes(impl->router);
    // The handlers capture a raw pointer. This holds because the Site owns the Impl and Stop joins
    // the server thread before the Impl is destroyed.
    Impl* raw = impl.get();
    auto plain = [raw](const httplib::Request& req, httplib::Response& res) {
        raw->dispatch(req, res, nullptr);
    };
    auto withBody = [raw](const httplib::Request& req,
                          httplib::Response& res,
                          const httplib::ContentReader& r) { raw->dispatch(req, res, &r); };
    // GET gets no content reader. The other methods get one so that dispatch decides whether and
    // how the body is read.
    impl->server->Get(".*", plain);
    impl->server->Post(".*", withBody);
    impl->server->Put(".*", withBody);
    impl->server->Delete(".*", withBody);
    // Each accepted connection occupies one pool thread until it closes. With N threads, at most N
    // connections are served at once.
    const size_t threads = static_cast<size_t>(std::max(1, options.threads));
    impl->server->new_task_queue = [raw, threads] {
        return new CountingPool(threads, raw->openConnections, raw->peakConnections);
    };
    impl->server->set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; without this, Nagle's algorithm holds the
    // body until the client's delayed ACK, adding tens of milliseconds to every answer.
    impl->server->set_tcp_nodelay(true);
    // A route that throws gets a Jira-shaped 500 answer carrying the exception text, or "internal
    // error" for a non-standard exception.
    impl->server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "internal error";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            res.status = 500;
            res.set_content(Json{{"errorMessages", {what}}, {"errors", Json::object()}}.dump(),
                            "application/json");
        });
    // Port 0 asks for any free port. A failed fixed-port bind leaves port at 0, which the check
    // below reports as a failure.
    if (options.port == 0) {
        impl->port = impl->server->bind_to_any_port("127.0.0.1");
    } else if (impl->server->bind_to_port("127.0.0.1", options.port)) {
        impl->port = options.port;
    }
    if (impl->port <= 0) {
        return Fail("cannot listen on 127.0.0.1 port " + std::to_string(options.port));
    }
    impl->thread = std::thread([raw] { raw->server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so a site stopped right after its start
    // would otherwise never end.
    while (!impl->server->is_running()) {
        std::this_thread::yield();
    }
    return std::unique_ptr<Site>(new Site(std::move(impl)));
}

// Stops the server and the connections it holds open, and returns only after the listening thread
// has ended.
void Site::Stop() {
    if (m_impl->stopped) {
        return;
    }
    m_impl->stopped = true;
    m_impl->wakeStalled();
    m_impl->server->stop();
    // The server's workers wait out the keep-alive time (five seconds) on every idle
    // connection a client left open before they end; a stopping server closes them as Jira
    // does. Only reading ends: a request being answered still gets its answer.
    forEachConnection(m_impl->port, 0, [](int fd) { shutdown(fd, SHUT_RD); });
    if (m_impl->thread.joinable()) {
        m_impl->thread.join();
    }
}

std::string Site::CAFile() const {
    return m_impl->caFile;
}

std::string Site::BaseURL() const {
    return m_impl->scheme + "://127.0.0.1:" + std::to_string(m_impl->port) + m_impl->st.contextPath;
}

int Site::Port() const {
    return m_impl->port;
}

std::string Site::Name() const {
    return m_impl->st.name;
}

namespace {

// Renders for direct callers as API version 2, with links built from the site's base URL.
RenderCtx directCtx(const Site& site) {
    return {site.BaseURL(), "2"};
}

} // namespace

// Every accessor below holds st.mutex, so it sees the store between two requests, never in the
// middle of one.
Json Site::Dump() const {
    std::lock_guard lock(m_impl->st.mutex);
    return m_impl->st.Dump();
}

std::optional<Json> Site::Issue(std::string_view keyOrId) const {
    std::lock_guard lock(m_impl->st.mutex);
    const IssueRec* i = m_impl->st.FindIssue(keyOrId);
    if (i == nullptr) {
        return std::nullopt;
    }
    return m_impl->st.RenderIssue(*i, directCtx(*this), "", true);
}

Result<std::vector<std::string>> Site::Search(std::string_view jql) const {
    std::lock_guard lock(m_impl->st.mutex);
    auto found = RunJql(m_impl->st, jql);
    if (!found) {
        return Fail(found.error());
    }
    std::vector<std::string> keys;
    for (const auto* i : *found) {
        keys.push_back(i->key);
    }
    return keys;
}

std::vector<Json> Site::Comments(std::string_view keyOrId) const {
    std::lock_guard lock(m_impl->st.mutex);
    std::vector<Json> out;
    if (const IssueRec* i = m_impl->st.FindIssue(keyOrId)) {
        for (const auto& c : i->comments) {
            out.push_back(m_impl->st.RenderComment(c, directCtx(*this)));
        }
    }
    return out;
}

std::vector<Json> Site::Attachments(std::string_view keyOrId) const {
    std::lock_guard lock(m_impl->st.mutex);
    std::vector<Json> out;
    if (const IssueRec* i = m_impl->st.FindIssue(keyOrId)) {
        for (const auto& id : i->attachmentIds) {
            out.push_back(
                m_impl->st.RenderAttachment(m_impl->st.attachments.at(id), directCtx(*this)));
        }
    }
    return out;
}

std::optional<std::string> Site::AttachmentContent(std::string_view attachmentId) const {
    std::string file;
    {
        std::lock_guard lock(m_impl->st.mutex);
        auto it = m_impl->st.attachments.find(std::string(attachmentId));
        if (it == m_impl->st.attachments.end()) {
            return std::nullopt;
        }
        file = it->second.file;
    }
    // The file is read after the lock is released; only its path is taken from the store.
    std::ifstream in(file, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

std::vector<Json> Site::RemoteLinks(std::string_view keyOrId) const {
    std::lock_guard lock(m_impl->st.mutex);
    const IssueRec* i = m_impl->st.FindIssue(keyOrId);
    return i ? i->remoteLinks : std::vector<Json>{};
}

std::optional<Json> Site::Property(std::string_view keyOrId, std::string_view propertyKey) const {
    std::lock_guard lock(m_impl->st.mutex);
    const IssueRec* i = m_impl->st.FindIssue(keyOrId);
    if (i == nullptr) {
        return std::nullopt;
    }
    auto it = i->properties.find(std::string(propertyKey));
    return it == i->properties.end() ? std::nullopt : std::optional<Json>(it->second);
}

std::vector<Json> Site::Changelog(std::string_view keyOrId) const {
    std::lock_guard lock(m_impl->st.mutex);
    std::vector<Json> out;
    if (const IssueRec* i = m_impl->st.FindIssue(keyOrId)) {
        for (const auto& h : i->history) {
            out.push_back(m_impl->st.RenderHistory(h, directCtx(*this)));
        }
    }
    return out;
}

std::vector<JournalEntry> Site::Journal() const {
    std::lock_guard lock(m_impl->journalMutex);
    return m_impl->journal;
}

// An empty method matches every method. pathPart matches anywhere in the path, and an empty one
// matches every entry. Entries are filtered from a copy taken under the journal lock.
std::vector<JournalEntry> Site::Journal(std::string_view method, std::string_view pathPart) const {
    std::vector<JournalEntry> out;
    for (auto& e : Journal()) {
        if ((method.empty() || e.method == method) && e.path.find(pathPart) != std::string::npos) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

namespace {

// An empty name acts as the first user in the store, or as no one (-1) when there are no users. An
// unknown name gives whatever FindUser returns.
int actingUser(const Store& st, std::string_view user) {
    if (user.empty()) {
        return st.users.empty() ? -1 : 0;
    }
    return st.FindUser(user);
}

// The error text is the field errors serialised as JSON.
Error fieldError(const FieldErrors& errors) {
    return Error(errors.ToJson().dump());
}

} // namespace

Result<std::string> Site::CreateIssue(const Json& seedIssue) {
    std::lock_guard lock(m_impl->st.mutex);
    IssueRec* i = QUORVEX_TRY(m_impl->st.SeedIssue(seedIssue));
    // The parent may be named by key or by id.
    if (seedIssue.contains("parent")) {
        const IssueRec* p = m_impl->st.FindIssue(seedIssue["parent"].get<std::string>());
        if (p == nullptr) {
            return Fail("unknown parent");
        }
        i->parentId = p->id;
    }
    return i->key;
}

Status Site::EditIssue(std::string_view keyOrId, const Json& editBody, std::string_view user) {
    std::lock_guard lock(m_impl->st.mutex);
    IssueRec* i = m_impl->st.FindIssue(keyOrId);
    if (i == nullptr) {
        return Fail("Issue Does Not Exist");
    }
    FieldErrors errors;
    m_impl->st.EditIssue(*i, editBody, actingUser(m_impl->st, user), false, errors);
    if (!errors.empty()) {
        return Fail(fieldError(errors));
    }
    return {};
}

Status
Site::Transition(std::string_view keyOrId, std::string_view transitionId, std::string_view user) {
    std::lock_guard lock(m_impl->st.mutex);
    IssueRec* i = m_impl->st.FindIssue(keyOrId);
    if (i == nullptr) {
        return Fail("Issue Does Not Exist");
    }
    // Only transitions available from the issue's current status are accepted, matched by id. The
    // transition gets an empty body.
    for (const auto* t : m_impl->st.AvailableTransitions(i->statusId)) {
        if (t->id == transitionId) {
            FieldErrors errors;
            m_impl->st.Transition(*i, *t, Json::object(), actingUser(m_impl->st, user), errors);
            return {};
        }
    }
    return Fail("Transition id '" + std::string(transitionId) + "' is not valid for this issue.");
}

Result<std::string>
Site::AddComment(std::string_view keyOrId, std::string_view body, std::string_view user) {
    std::lock_guard lock(m_impl->st.mutex);
    IssueRec* i = m_impl->st.FindIssue(keyOrId);
    if (i == nullptr) {
        return Fail("Issue Does Not Exist");
    }
    return m_impl->st.AddComment(*i, std::string(body), actingUser(m_impl->st, user)).id;
}

Status Site::EditComment(std::string_view keyOrId,
                         std::string_view commentId,
                         std::string_view body,
                         std::string_view user) {
    std::lock_guard lock(m_impl->st.mutex);
    IssueRec* i = m_impl->st.FindIssue(keyOrId);
    if (i == nullptr) {
        return Fail("Issue Does Not Exist");
    }
    CommentRec* comment = m_impl->st.FindComment(*i, commentId);
    if (comment == nullptr) {
        return Fail("Can not find a comment for the id: " + std::string(commentId) + ".");
    }
    m_impl->st.EditComment(*i, *comment, std::string(body), actingUser(m_impl->st, user));
    return {};
}

Result<std::string> Site::AddAttachment(std::string_view keyOrId,
                                        std::string_view filename,
                                        std::string_view content,
                                        std::string_view user) {
    std::lock_guard lock(m_impl->st.mutex);
    IssueRec* i = m_impl->st.FindIssue(keyOrId);
    if (i == nullptr) {
        return Fail("Issue Does Not Exist");
    }
    // The content is written to its file before the attachment record is added to the issue.
    std::string file = QUORVEX_TRY(m_impl->st.WriteAttachmentFile(content));
    return m_impl->st
        .AddAttachment(
            *i, std::string(filename), "", file, content.size(), actingUser(m_impl->st, user))
        .id;
}

Status
Site::SetProperty(std::string_view keyOrId, std::string_view propertyKey, const Json& value) {
    std::lock_guard lock(m_impl->st.mutex);
    IssueRec* i = m_impl->st.FindIssue(keyOrId);
    if (i == nullptr) {
        return Fail("Issue Does Not Exist");
    }
    i->properties[std::string(propertyKey)] = value;
    return {};
}

void Site::SetLegacySearch(bool enabled) {
    std::lock_guard lock(m_impl->st.mutex);
    m_impl->st.legacySearch = enabled;
}

void Site::SetSearchLag(int searches) {
    std::lock_guard lock(m_impl->st.mutex);
    // A negative lag is stored as 0.
    m_impl->st.searchLag = std::max(0, searches);
}

void Site::SetEnhancedPageCap(int issues) {
    std::lock_guard lock(m_impl->st.mutex);
    // Never less than 1, so a page always holds at least one issue.
    m_impl->st.enhancedPageCap = std::max(1, issues);
}

std::chrono::system_clock::time_point Site::Now() const {
    return m_impl->siteNow();
}

void Site::SetClockSkew(std::chrono::seconds skew) {
    m_impl->st.clockSkewMs = std::chrono::duration_cast<std::chrono::milliseconds>(skew).count();
}

void Site::SetBurstLimits(int perResource, int issueWrites) {
    // Negative values are stored as 0, which turns that limit off.
    m_impl->st.burstLimit = std::max(0, perResource);
    m_impl->st.issueWriteLimit = std::max(0, issueWrites);
}

void Site::SetLatency(std::chrono::milliseconds latency) {
    m_impl->st.latencyMs = static_cast<int>(std::max<std::int64_t>(0, latency.count()));
}

void Site::ClearFailedLogins(std::string_view user) {
    std::lock_guard lock(m_impl->st.mutex);
    // An empty name clears every user's count. An unknown name gives -1, which matches no index,
    // so nothing is cleared.
    const int only = user.empty() ? -1 : m_impl->st.FindUser(user);
    for (size_t i = 0; i < m_impl->st.users.size(); ++i) {
        if (user.empty() || static_cast<int>(i) == only) {
            m_impl->st.users[i].failedLogins = 0;
        }
    }
}

int Site::OpenConnections() const {
    return m_impl->openConnections.load();
}

int Site::PeakConnections() const {
    return m_impl->peakConnections.load();
}

void Site::ResetPeakConnections() {
    // The peak restarts from the connections open now, so a test can measure the peak of one phase
    // alone.
    m_impl->peakConnections = m_impl->openConnections.load();
}

void Site::AddFault(Fault fault) {
    std::lock_guard lock(m_impl->faultMutex);
    // The pattern is compiled once here; takeFault searches the path with it for every request.
    std::regex re(fault.pathPattern);
    m_impl->faults.push_back({std::move(fault), std::move(re), 0, 0});
}

void Site::SetRandomFaults(std::optional<RandomFaults> faults) {
    std::lock_guard lock(m_impl->faultMutex);
    m_impl->randomPath.reset();
    // An empty path pattern means random faults can hit any path.
    if (faults && !faults->pathPattern.empty()) {
        m_impl->randomPath.emplace(faults->pathPattern);
    }
    // Reseeding restarts the sequence, so the same seed draws the same faults for the same
    // requests. nullopt turns random faults off and leaves scripted ones in place.
    m_impl->randomState = faults ? faults->seed : 0;
    m_impl->random = std::move(faults);
}

void Site::ClearFaults() {
    std::lock_guard lock(m_impl->faultMutex);
    m_impl->faults.clear();
    m_impl->random.reset();
    m_impl->randomPath.reset();
}

// These names are what random faults record in a journal entry's fault field.
std::string_view FaultKindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Status500:
        return "500";
    case FaultKind::Status502:
        return "502";
    case FaultKind::Status503:
        return "503";
    case FaultKind::Status429:
        return "429";
    case FaultKind::Dropped:
        return "dropped";
    case FaultKind::Latency:
        return "latency";
    case FaultKind::LostDropped:
        return "lost-dropped";
    case FaultKind::Lost502:
        return "lost-502";
    case FaultKind::Lost504:
        return "lost-504";
    case FaultKind::LostCut:
        return "lost-cut";
    }
    return "";
}

void Site::ClearJournal() {
    std::lock_guard lock(m_impl->journalMutex);
    m_impl->journal.clear();
}

void Site::SetRequestHook(std::function<void(const JournalEntry&)> hook) {
    std::lock_guard lock(m_impl->hookMutex);
    // An empty function stores no hook, so dispatch skips the call.
    m_impl->requestHook =
        hook ? std::make_shared<const std::function<void(const JournalEntry&)>>(std::move(hook))
             : nullptr;
}

} // namespace quorvex::jirasim
