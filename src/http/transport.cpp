/*
 * Sends one HTTP request per call with libcurl and returns its head at once, with its body read
 * later as the caller pulls it. Transport::Do paces the request and builds an Exchange, which
 * leases a transfer driver from the ConnectionShare. The Exchange drives the transfer until the
 * head is in and body bytes wait, then is wrapped in a curlBody whose reads pull more of the
 * transfer. Clones copy the Transport's shared pointers, so they draw on one share, one set of
 * counters, one pacer and one trusted-authority set. The share locks its DNS and TLS-session data
 * itself, and each driver keeps at most one connection for the next exchange to reuse.
 */
#include "http/transport.hpp"

#include "http/write_guard.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <vector>

namespace quorvex::http {
namespace {

// Libcurl is set up once per process, before the first handle.
void ensureCurlGlobal() {
    // A function-local static is initialised once even when threads race here, so curl_global_init
    // runs a single time; its result is not checked.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)rc;
}

// A response body waits in memory up to this size before the transfer is paused until the
// reader catches up; downloads never hold more than this.
constexpr size_t kMaxPending = 256 * 1024;

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Reads the environment in this order: CURL_CA_BUNDLE first, then SSL_CERT_FILE, skipping unset
// and empty variables. When neither is set it returns empty text, which leaves curl's default
// bundle in use.
std::string environmentCABundle() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
            return v;
        }
    }
    return {};
}

} // namespace

// Owns the parsed certificates; copying is deleted so that each pointer is freed exactly once, in
// the destructor.
class TrustedCAs {
public:
    TrustedCAs() = default;
    TrustedCAs(const TrustedCAs&) = delete;
    TrustedCAs& operator=(const TrustedCAs&) = delete;

    ~TrustedCAs() {
        for (X509* cert : m_certs) {
            X509_free(cert);
        }
    }

    // Adds every certificate of the PEM text; how many there were.
    size_t Add(std::string_view pem) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        size_t added = 0;
        // Each call takes the next PEM certificate block, so a text with two blocks returns 2 and
        // one with none returns 0, which AddTrustedCAs refuses.
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            m_certs.push_back(cert);
            ++added;
        }
        BIO_free(bio);
        // The reader's "no start line" at the end of the text is no error of the caller's.
        ERR_clear_error();
        return added;
    }

    // Called for each TLS context curl makes, so the extra authorities sit beside those of the
    // bundle rather than replacing them.
    void InstallInto(SSL_CTX* ctx) const {
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        for (X509* cert : m_certs) {
            // A certificate the store has already is refused; that is fine.
            (void)X509_STORE_add_cert(store, cert);
        }
        ERR_clear_error();
    }

private:
    std::vector<X509*> m_certs;
};

class ConnectionShare {
public:
    ConnectionShare() {
        ensureCurlGlobal();
        m_handle = curl_share_init();
        curl_share_setopt(m_handle, CURLSHOPT_LOCKFUNC, &ConnectionShare::lock);
        curl_share_setopt(m_handle, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::unlock);
        curl_share_setopt(m_handle, CURLSHOPT_USERDATA, this);
        // Only DNS lookups and TLS sessions are shared here; the connection cache is not, and
        // lives in the pooled drivers instead.
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    ~ConnectionShare() {
        // Only idle drivers are cleaned up here; each Exchange holds a shared pointer to this
        // share, so a leased driver is returned before the share can go.
        for (CURLM* multi : m_idle) {
            curl_multi_cleanup(multi);
        }
        curl_share_cleanup(m_handle);
    }

    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

    CURLSH* Handle() const { return m_handle; }

    // A transfer driver with the connection it kept open, when it kept one: the site's open
    // connections live in these, one each, so that the threads of a run reuse them without
    // sharing one connection cache (which libcurl does not allow between threads at once).
    // As many are made as requests were in flight at once.
    CURLM* LeaseMulti() {
        {
            std::lock_guard lock(m_poolMutex);
            // The most recently returned driver is handed out first.
            if (!m_idle.empty()) {
                CURLM* multi = m_idle.back();
                m_idle.pop_back();
                return multi;
            }
        }
        // Made outside the pool lock; null when curl cannot make one, which Start reports as an
        // error.
        CURLM* multi = curl_multi_init();
        if (multi != nullptr) {
            // One kept connection per driver: the next exchange that leases it can reuse at most
            // the connection the last transfer left open.
            curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
        }
        return multi;
    }

    void ReturnMulti(CURLM* multi) {
        std::lock_guard lock(m_poolMutex);
        m_idle.push_back(multi);
    }

    // Summed by performOnce over every finished exchange of the share and read by
    // ConnectionsOpened.
    std::atomic<long> connects{0};
    // Set by Do on any 2xx answer and never cleared.
    std::atomic<bool> accepted{false};

private:
    // The DNS cache and the TLS sessions are shared by every thread of a run; curl asks for
    // locks around each kind of shared data.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        // The access kind is ignored: shared and single access both take the one mutex of that
        // data kind.
        static_cast<ConnectionShare*>(self)->m_locks[index(data)].lock();
    }

    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<ConnectionShare*>(self)->m_locks[index(data)].unlock();
    }

    static size_t index(curl_lock_data data) {
        auto i = static_cast<size_t>(data);
        // A kind outside the array falls back to the first mutex rather than indexing past its
        // end.
        return i < kLocks ? i : 0;
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* m_handle = nullptr;
    std::array<std::mutex, kLocks> m_locks;
    std::mutex m_poolMutex;
    std::vector<CURLM*> m_idle;
};

namespace {

// One exchange, from the first byte sent to the body's close. It lives on the heap at a
// fixed address because curl keeps pointers to it (callbacks, error buffer, header list).
class Exchange {
public:
    Exchange(std::shared_ptr<ConnectionShare> share) : m_share(std::move(share)) {}

    ~Exchange() {
        // The easy handle is detached from the driver before it is cleaned up, and the driver goes
        // back to the pool only after that.
        if (m_multi != nullptr && m_added) {
            curl_multi_remove_handle(m_multi, m_easy.get());
        }
        m_easy.reset();
        if (m_multi != nullptr) {
            // A transfer that did not end cleanly leaves no connection behind to reuse.
            m_share->ReturnMulti(m_multi);
        }
    }

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    Status Start(const Request& req,
                 const std::optional<Url>& proxy,
                 bool envProxy,
                 const std::string& caFile,
                 std::shared_ptr<const TrustedCAs> trusted);

    // Drives the transfer until body bytes wait or it has ended.
    Status Pump();

    Result<size_t> Read(std::span<char> buf);

    Response TakeHead();

private:
    // Turns a failing curl_easy_setopt into a Status carrying curl's text, so Start can chain
    // options with QUORVEX_TRY.
    Status setopt(CURLoption opt, auto value) {
        CURLcode rc = curl_easy_setopt(m_easy.get(), opt, value);
        if (rc != CURLE_OK) {
            return Fail(fmt::format("curl setopt: {}", curl_easy_strerror(rc)));
        }
        return {};
    }

    Status setMethodAndBody(const Request& req);
    Status setHeaders(const Request& req);
    Status performOnce();
    Error transferError() const;

    static size_t onHeader(char* data, size_t size, size_t n, void* self);
    static size_t onWrite(char* data, size_t size, size_t n, void* self);
    static size_t onRead(char* data, size_t size, size_t n, void* self);
    static CURLcode onSSLContext(CURL*, void* sslContext, void* self);
    static int onRequestReady(void* self, char*, char*, int, int);

    std::shared_ptr<ConnectionShare> m_share;
    std::shared_ptr<const TrustedCAs> m_trusted;
    CURLM* m_multi = nullptr; // leased from the share
    bool m_added = false;
    EasyHandle m_easy;
    HeaderList m_headers;
    std::string m_url;
    std::string m_proxyText;
    std::string m_method;
    // curl writes its own message for a failed transfer here; transferError prefers it to the
    // generic text of the result code.
    char m_errorBuffer[CURL_ERROR_SIZE] = {};

    std::shared_ptr<BodySource> m_upload;
    // Set by onRead when the body source fails, so transferError reports the source's own error.
    std::optional<Error> m_uploadError;

    std::string m_statusLine;
    Headers m_header;
    std::string m_pending;
    // How far Read has consumed m_pending; the two are equal when no body bytes wait.
    size_t m_pendingPos = 0;
    bool m_paused = false;
    bool m_done = false;
    // Set when a connection stood ready and curl began to send the request.
    bool m_requestStarted = false;
    CURLcode m_result = CURLE_OK;
};

Status Exchange::Start(const Request& req,
                       const std::optional<Url>& proxy,
                       bool envProxy,
                       const std::string& caFile,
                       std::shared_ptr<const TrustedCAs> trusted) {
    // The driver is leased first, so even when a handle cannot be made the destructor still gives
    // it back.
    m_multi = m_share->LeaseMulti();
    m_easy.reset(curl_easy_init());
    if (!m_multi || !m_easy) {
        return Fail("curl: cannot make a transfer handle");
    }
    m_url = req.URL;
    QUORVEX_TRY(setopt(CURLOPT_URL, m_url.c_str()));
    QUORVEX_TRY(setopt(CURLOPT_SHARE, m_share->Handle()));
    QUORVEX_TRY(setopt(CURLOPT_ERRORBUFFER, m_errorBuffer));
    QUORVEX_TRY(setopt(CURLOPT_NOSIGNAL, 1L));
    QUORVEX_TRY(setopt(CURLOPT_SSL_VERIFYPEER, 1L));
    // With 2, curl also checks that the certificate is made out for the host being asked.
    QUORVEX_TRY(setopt(CURLOPT_SSL_VERIFYHOST, 2L));
    QUORVEX_TRY(setopt(CURLOPT_FOLLOWLOCATION, 1L));
    QUORVEX_TRY(setopt(CURLOPT_MAXREDIRS, 10L));
    // Only http and https are allowed, both for the first URL and for each of up to 10 redirects.
    QUORVEX_TRY(setopt(CURLOPT_PROTOCOLS_STR, "http,https"));
    QUORVEX_TRY(setopt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    if (!caFile.empty()) {
        QUORVEX_TRY(setopt(CURLOPT_CAINFO, caFile.c_str()));
    }
    m_trusted = std::move(trusted);
    // The callback gets this exchange back through SSL_CTX_DATA to reach m_trusted.
    if (m_trusted) {
        QUORVEX_TRY(setopt(CURLOPT_SSL_CTX_FUNCTION, &Exchange::onSSLContext));
        QUORVEX_TRY(setopt(CURLOPT_SSL_CTX_DATA, this));
    }
    // A set proxy always wins. Without one and with envProxy false, proxies from the environment
    // are switched off; with envProxy true, curl's own environment handling applies.
    if (proxy) {
        m_proxyText = proxy->String();
        QUORVEX_TRY(setopt(CURLOPT_PROXY, m_proxyText.c_str()));
    } else if (!envProxy) {
        // An empty proxy text is curl's way to ignore http_proxy and friends.
        QUORVEX_TRY(setopt(CURLOPT_PROXY, ""));
    }
    // A zero or negative timeout leaves the transfer with no overall time limit.
    if (req.Timeout.count() > 0) {
        QUORVEX_TRY(setopt(CURLOPT_TIMEOUT_MS, static_cast<long>(req.Timeout.count())));
    }
    QUORVEX_TRY(setopt(CURLOPT_HEADERFUNCTION, &Exchange::onHeader));
    QUORVEX_TRY(setopt(CURLOPT_HEADERDATA, this));
    QUORVEX_TRY(setopt(CURLOPT_WRITEFUNCTION, &Exchange::onWrite));
    QUORVEX_TRY(setopt(CURLOPT_WRITEDATA, this));
    QUORVEX_TRY(setopt(CURLOPT_PREREQFUNCTION, &Exchange::onRequestReady));
    QUORVEX_TRY(setopt(CURLOPT_PREREQDATA, this));
    QUORVEX_TRY(setMethodAndBody(req));
    QUORVEX_TRY(setHeaders(req));
    if (CURLMcode rc = curl_multi_add_handle(m_multi, m_easy.get()); rc != CURLM_OK) {
        return Fail(fmt::format("curl: {}", curl_multi_strerror(rc)));
    }
    m_added = true;
    // Headers arrive before the body, so once a body byte waits or the transfer has ended, the
    // head is complete for TakeHead.
    while (!m_done && m_pending.size() == m_pendingPos) {
        QUORVEX_TRY(performOnce());
    }
    if (m_done && m_result != CURLE_OK) {
        return transferError();
    }
    return {};
}

// With a body, POST plus the read callback streams it, and CUSTOMREQUEST renames the verb: a PUT
// with a body goes out as a POST transfer named PUT.
Status Exchange::setMethodAndBody(const Request& req) {
    m_method = req.Method;
    if (req.Body) {
        m_upload = req.Body;
        QUORVEX_TRY(setopt(CURLOPT_POST, 1L));
        QUORVEX_TRY(setopt(CURLOPT_READFUNCTION, &Exchange::onRead));
        QUORVEX_TRY(setopt(CURLOPT_READDATA, this));
        QUORVEX_TRY(
            setopt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.ContentLength)));
        if (m_method != "POST") {
            QUORVEX_TRY(setopt(CURLOPT_CUSTOMREQUEST, m_method.c_str()));
        }
        return {};
    }
    if (m_method == "GET") {
        return setopt(CURLOPT_HTTPGET, 1L);
    }
    if (m_method == "HEAD") {
        return setopt(CURLOPT_NOBODY, 1L);
    }
    if (m_method == "POST" || m_method == "PUT") {
        // A bodiless POST or PUT still says Content-Length: 0, as servers expect.
        QUORVEX_TRY(setopt(CURLOPT_POST, 1L));
        QUORVEX_TRY(setopt(CURLOPT_POSTFIELDS, ""));
        QUORVEX_TRY(setopt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)));
    }
    // Any other bodiless verb, such as DELETE, and the bodiless PUT above go out under
    // CUSTOMREQUEST; a bodiless POST keeps curl's own POST.
    return m_method == "POST" ? Status{} : setopt(CURLOPT_CUSTOMREQUEST, m_method.c_str());
}

Status Exchange::setHeaders(const Request& req) {
    curl_slist* list = nullptr;
    // When curl cannot append, the list stays as it was and only that line is dropped.
    auto add = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next != nullptr) {
            list = next;
        }
    };
    for (const auto& [name, values] : req.Header.All()) {
        for (const auto& value : values) {
            // curl drops "Name:" lines; "Name;" sends the header with an empty value.
            add(value.empty() ? name + ";" : name + ": " + value);
        }
    }
    // No "Expect: 100-continue" round trip before bodies.
    add("Expect:");
    // A negative length means the size of the body is unknown, so it is sent in chunks.
    if (req.Body && req.ContentLength < 0) {
        add("Transfer-Encoding: chunked");
    }
    // Owned by the exchange, because curl reads the list during the transfer and not only at
    // setopt.
    m_headers.reset(list);
    return setopt(CURLOPT_HTTPHEADER, m_headers.get());
}

// One step of the transfer: curl does what it can now, any end and its result are noted, and
// otherwise the step waits up to a second for socket activity.
Status Exchange::performOnce() {
    int running = 0;
    CURLMcode rc = curl_multi_perform(m_multi, &running);
    if (rc != CURLM_OK) {
        return Fail(fmt::format("curl: {}", curl_multi_strerror(rc)));
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
            m_done = true;
            m_result = msg->data.result;
            long connects = 0;
            curl_easy_getinfo(m_easy.get(), CURLINFO_NUM_CONNECTS, &connects);
            m_share->connects += connects;
        }
    }
    // It waits only when nothing is ready for the reader and the transfer is not paused, so
    // waiting bytes or a pause return at once.
    if (!m_done && running > 0 && m_pending.size() == m_pendingPos && !m_paused) {
        rc = curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        if (rc != CURLM_OK) {
            return Fail(fmt::format("curl: {}", curl_multi_strerror(rc)));
        }
    }
    return {};
}

// OpenSSL's words for a handshake answered in plain text, as a plain-http port answers.
bool notTLS(std::string_view detail) {
    for (std::string_view words :
         {"wrong version number", "packet length too long", "unknown protocol"}) {
        if (detail.find(words) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Sorts a failed transfer into the marks the header declares, and the first match wins: a failed
// body source, a refused certificate, a plain-text answer to TLS, then no request sent. Any other
// failure is a plain error, since the site may have received the request.
Error Exchange::transferError() const {
    if (m_uploadError) {
        // The body's own source failed: the request ended before its last byte, so the
        // site cannot have acted on it.
        Error e = *m_uploadError;
        e.SetDetail(RequestNotSent{});
        return e;
    }
    // For example "GET <redacted URL>: Could not resolve host", with the URL passed through
    // RedactURL.
    std::string detail =
        m_errorBuffer[0] != '\0' ? std::string(m_errorBuffer) : curl_easy_strerror(m_result);
    std::string text = fmt::format("{} {}: {}", m_method, RedactURL(m_url), detail);
    if (m_result == CURLE_PEER_FAILED_VERIFICATION || m_result == CURLE_SSL_CACERT_BADFILE) {
        // A detail containing "match" is taken as a host-name mismatch; any other refusal or an
        // unreadable bundle gets the advice about authorities.
        const bool name = detail.find("match") != std::string::npos;
        text += name ? " (the site's certificate is not made out for this host name)"
                     : " (the site's certificate is not signed by a trusted authority: name the "
                       "authority's certificate with caFile, SSL_CERT_FILE or CURL_CA_BUNDLE)";
        return Error(std::move(text), CertificateRejected{});
    }
    if (m_result == CURLE_SSL_CONNECT_ERROR && notTLS(detail)) {
        text += " (the site does not answer in TLS on this port: check the scheme (http or "
                "https) and the port of this site)";
        return Error(std::move(text), NotTLS{});
    }
    // onRequestReady never ran, so no connection stood ready and nothing reached the site.
    if (!m_requestStarted) {
        return Error(std::move(text), RequestNotSent{});
    }
    return Error(std::move(text));
}

// Resuming a paused transfer lets curl hand over the chunk it held back. It then drives on until
// bytes wait, the transfer ends, or onWrite pauses again.
Status Exchange::Pump() {
    if (m_paused) {
        m_paused = false;
        curl_easy_pause(m_easy.get(), CURLPAUSE_CONT);
    }
    while (!m_done && m_pending.size() == m_pendingPos && !m_paused) {
        QUORVEX_TRY(performOnce());
    }
    return {};
}

// Serves from m_pending; only when that is used up is the buffer reset and the transfer pumped for
// more.
Result<size_t> Exchange::Read(std::span<char> buf) {
    if (m_pending.size() == m_pendingPos) {
        m_pending.clear();
        m_pendingPos = 0;
        QUORVEX_TRY(Pump());
    }
    // Zero after a clean end means the body is over; zero after a failed end is reported as the
    // error instead.
    size_t n = std::min(buf.size(), m_pending.size() - m_pendingPos);
    if (n == 0 && m_done && m_result != CURLE_OK) {
        return transferError();
    }
    std::memcpy(buf.data(), m_pending.data() + m_pendingPos, n);
    m_pendingPos += n;
    return n;
}

// The code is curl's final status code, and the reason comes from the last status line onHeader
// kept. For "HTTP/1.1 404 Not Found" the first space leaves "404 Not Found" and the second leaves
// "Not Found". For "HTTP/2 200" there is no second space, so StatusText(200) supplies the text.
Response Exchange::TakeHead() {
    Response r;
    long code = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &code);
    r.StatusCode = static_cast<int>(code);
    // "HTTP/1.1 404 Not Found" -> "404 Not Found"; HTTP/2 has no reason phrase.
    std::string_view line = m_statusLine;
    size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    size_t sp2 = rest.find(' ');
    std::string_view reason =
        sp2 == std::string_view::npos ? std::string_view() : rest.substr(sp2 + 1);
    r.Status = fmt::format("{} {}", code, reason.empty() ? StatusText(r.StatusCode) : reason);
    r.Header = m_header;
    return r;
}

// curl calls this once per header line, CR LF included; returning the full size tells curl to go
// on.
size_t Exchange::onHeader(char* data, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or 100 Continue): forget the last one's headers.
        x->m_statusLine = std::string(line);
        x->m_header = Headers();
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        x->m_header.Add(line.substr(0, colon), std::string(value));
    }
    return size * n;
}

size_t Exchange::onWrite(char* data, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    size_t waiting = x->m_pending.size() - x->m_pendingPos;
    // At kMaxPending or more unread bytes, CURL_WRITEFUNC_PAUSE takes none of this chunk; curl
    // keeps it and delivers it again once Pump resumes the transfer.
    if (waiting >= kMaxPending) {
        x->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    x->m_pending.append(data, size * n);
    return size * n;
}

// Fills curl's buffer from the body source, where a count of 0 tells curl the body has ended. On
// failure the error is kept and the transfer aborted.
size_t Exchange::onRead(char* data, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    auto got = x->m_upload->Read(std::span<char>(data, size * n));
    if (!got) {
        x->m_uploadError = got.error();
        return CURL_READFUNC_ABORT;
    }
    return *got;
}

// curl calls this when a connection stands ready and the request is about to go out; from here on,
// a failure may have reached the site.
int Exchange::onRequestReady(void* self, char*, char*, int, int) {
    static_cast<Exchange*>(self)->m_requestStarted = true;
    return CURL_PREREQFUNC_OK;
}

CURLcode Exchange::onSSLContext(CURL*, void* sslContext, void* self) {
    static_cast<Exchange*>(self)->m_trusted->InstallInto(static_cast<SSL_CTX*>(sslContext));
    return CURLE_OK;
}

// Keeps the Exchange alive while the body is open. Close destroys it, which detaches the transfer
// and returns its driver; later reads fail instead of touching it.
class curlBody final : public ResponseBody {
public:
    explicit curlBody(std::unique_ptr<Exchange> x) : m_exchange(std::move(x)) {}

    Result<size_t> Read(std::span<char> buf) override {
        if (!m_exchange) {
            return Fail("read on closed response body");
        }
        return m_exchange->Read(buf);
    }

    void Close() override { m_exchange.reset(); }

private:
    std::unique_ptr<Exchange> m_exchange;
};

} // namespace

// Each new transport makes its own share, so only its clones reuse its connections.
Transport::Transport()
    : m_share(std::make_shared<ConnectionShare>()), m_caFile(environmentCABundle()) {}

Status Transport::AddTrustedCAs(std::string_view pem) {
    // A new set replaces the previous one; transports cloned earlier keep the set they were cloned
    // with.
    auto trusted = std::make_shared<TrustedCAs>();
    if (trusted->Add(pem) == 0) {
        return Fail("no PEM certificate in it");
    }
    m_trusted = std::move(trusted);
    return {};
}

Transport::~Transport() = default;

// Copies every member: the shared pointers make the clone use the same share, counters, pacer and
// trusted set. Proxy and CA file are copies the clone may change on its own.
std::shared_ptr<Transport> Transport::Clone() const {
    return std::make_shared<Transport>(*this);
}

long Transport::ConnectionsOpened() const {
    return m_share->connects.load();
}

bool Transport::SiteAccepted() const {
    return m_share->accepted.load();
}

Result<Response> Transport::Do(const Request& req) {
    // BeforeRequest may wait here, or throw RequestsEnded, which passes out of Do; the counts that
    // follow include requests whose sending then fails.
    if (m_pacer) {
        m_pacer->BeforeRequest(req);
    }
    ++m_counters->requests;
    if (!ReadsOnly(req)) {
        ++m_counters->writes;
    }
    auto x = std::make_unique<Exchange>(m_share);
    // On a failed start the exchange is destroyed here, and the pacer sees no answer.
    QUORVEX_TRY(x->Start(req, m_proxy, m_environmentProxy, m_caFile, m_trusted));
    Response r = x->TakeHead();
    if (m_pacer) {
        m_pacer->AfterAnswer(req, r);
    }
    if (r.StatusCode == 429) {
        ++m_counters->tooManyRequests;
    }
    if (r.StatusCode >= 200 && r.StatusCode < 300) {
        m_share->accepted = true;
    }
    // The exchange moves into the body, so its connection stays in use until the caller closes or
    // drops the body.
    r.Body = std::make_unique<curlBody>(std::move(x));
    return r;
}

Result<std::shared_ptr<Transport>> safeCloneTransport(const std::shared_ptr<Transport>& t) {
    if (!t) {
        return Fail("transport cannot be nil");
    }
    return t->Clone();
}

} // namespace quorvex::http
