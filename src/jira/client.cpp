/*
 * Implements the Jira client that every call goes through. Request builders resolve each path
 * under the base URL. Do sends through the HTTP client, copies the answer into a jira::Response
 * and runs CheckResponse, which turns a non-2xx status into an error carrying a body snippet and a
 * StatusDetail. The decoding Do in the header then uses readAndClose and AnswerError. Errors whose
 * body was already used up carry the unreadableAnswer marker, so NewJiraError returns them as they
 * are instead of reading the body again. StatusCodeOf recovers the status either from a
 * StatusDetail or through a JError's HTTPError.
 */
#include "jira/client.hpp"

#include "core/text.hpp"
#include "http/client.hpp"

#include <fmt/format.h>

namespace quorvex::jira {
namespace {

// How much of a failed answer's body CheckResponse reads and puts into its error text.
constexpr size_t kSnippetBytes = 1024;

// Marks the errors of answers that were read whole but could not be decoded: their body is
// used up and their text already says everything.
struct unreadableAnswer {};

template <class V> void describe(V& v, JError& r) {
    v("errorMessages", r.ErrorMessages, kOmitEmpty);
    v("errors", r.Errors, kOmitEmpty);
}

// A base path without a final "/" would lose its last segment when a relative path is resolved
// against it, so a context path like "/jira" must end as "/jira/".
http::Url withTrailingSlash(http::Url u) {
    if (!u.Path.ends_with('/')) {
        u.Path += '/';
    }
    return u;
}

} // namespace

QUORVEX_JSON_DEFINE(JError)

std::string JError::Error() const {
    // Texts are tried in this order: the first message alone, the first message with the HTTP
    // error, the first entry of Errors, the HTTP error alone, and finally a fixed text. Errors is
    // a std::map, so its first entry has the smallest key. For example, {"summary": "required"}
    // with no HTTPError gives "summary - required".
    if (!ErrorMessages.empty() && !HTTPError) {
        return ErrorMessages.front();
    }
    if (!ErrorMessages.empty()) {
        return fmt::format("{}: {}", ErrorMessages.front(), HTTPError->text());
    }
    if (!Errors.empty()) {
        const auto& [key, value] = *Errors.begin();
        return HTTPError ? fmt::format("{} - {}: {}", key, value, HTTPError->text())
                         : fmt::format("{} - {}", key, value);
    }
    if (HTTPError) {
        return HTTPError->text();
    }
    return "Unknown JIRA error";
}

// The services keep a pointer back to this object. Copying is deleted and NewClient hands the
// Client out in a unique_ptr, so that address stays the same.
Client::Client(std::shared_ptr<http::HttpClient> httpClient, http::Url baseURL)
    : m_client(std::move(httpClient)), m_baseURL(std::move(baseURL)) {
    ServiceDesk.client = this;
    Authentication.client = this;
    IssueService.client = this;
    ProjectService.client = this;
    MetaService.client = this;
    IssueConversionService.client = this;
}

Result<std::unique_ptr<Client>> NewClient(std::shared_ptr<http::HttpClient> httpClient,
                                          std::string_view baseURL) {
    if (!httpClient) {
        // When no HTTP client is passed, one is made with a null argument.
        httpClient = std::make_shared<http::Client>(nullptr);
    }
    std::string text(baseURL);
    // The slash is added to the text before parsing, and withTrailingSlash adds it again to the
    // parsed path.
    if (!text.ends_with('/')) {
        text += '/';
    }
    auto url = QUORVEX_TRY(http::Url::Parse(text));
    return std::make_unique<Client>(std::move(httpClient), withTrailingSlash(std::move(url)));
}

Result<std::string> Client::resolve(std::string_view urlStr) const {
    auto rel = QUORVEX_TRY(http::Url::Parse(urlStr));
    // Without the leading "/" the path lands under the base URL's context path.
    size_t strip = rel.Path.find_first_not_of('/');
    // Every leading slash is removed. For example, "//rest/api/2/x" becomes "rest/api/2/x", and a
    // path made only of slashes becomes empty.
    rel.Path.erase(0, strip == std::string::npos ? rel.Path.size() : strip);
    return m_baseURL.ResolveReference(rel).String();
}

Result<http::Request>
Client::NewRequest(std::string_view method, std::string_view urlStr, const Json* body) const {
    std::string url = QUORVEX_TRY(resolve(urlStr));
    // Encoded the way Jira's own clients do: HTML-sensitive characters escaped, a final
    // line break.
    http::Request req =
        http::NewRequest(std::string(method),
                         std::move(url),
                         body != nullptr ? EncodeJSON(*body) + "\n" : std::string());
    req.Header.Set("Content-Type", "application/json");
    return req;
}

Result<http::Request>
Client::NewMultiPartRequest(std::string_view method,
                            std::string_view urlStr,
                            std::shared_ptr<http::BodySource> body,
                            std::string_view contentType,
                            const std::map<std::string, std::string>& headers) const {
    http::Request req;
    req.Method = std::string(method);
    req.URL = QUORVEX_TRY(resolve(urlStr));
    req.Body = std::move(body);
    req.ContentLength = req.Body ? -1 : 0;
    req.Header.Set("X-Atlassian-Token", "nocheck");
    req.Header.Set("Content-Type", std::string(contentType));
    // Caller headers are set after the fixed ones, so they can replace the Content-Type or the
    // token header.
    for (const auto& [name, value] : headers) {
        req.Header.Set(name, value);
    }
    return req;
}

Result<http::Request>
Client::NewPagePostRequest(std::string_view urlStr,
                           const std::map<std::string, std::vector<std::string>>* form) const {
    std::string url = QUORVEX_TRY(resolve(urlStr));
    std::string body;
    if (form != nullptr) {
        http::QueryValues values;
        for (const auto& [key, list] : *form) {
            for (const auto& v : list) {
                // A key with several values appears once per value, and a key with an empty list
                // does not appear at all.
                values.emplace_back(key, v);
            }
        }
        body = http::EncodeQuery(std::move(values));
    }
    http::Request req = http::NewRequest("POST", std::move(url), std::move(body));
    req.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    return req;
}

DoResult Client::Do(const http::Request& req) const {
    DoResult r;
    auto resp = m_client->Do(req);
    if (!resp) {
        r.err = resp.error();
        // On a transport failure, resp stays null and only err is set.
        return r;
    }
    r.resp = std::make_unique<Response>();
    // Only the http::Response part is filled here; the paging fields stay 0 until the decoding Do
    // sets them for a searchResult.
    static_cast<http::Response&>(*r.resp) = std::move(*resp);
    // On a non-2xx answer, both resp and err are returned, so NewJiraError can still read the
    // status and headers.
    if (auto st = CheckResponse(r.resp.get()); !st) {
        r.err = st.error();
    }
    return r;
}

Result<std::string> Client::readAndClose(const http::Request& req, http::Response& resp) const {
    // Reading one byte past the limit tells an answer of exactly MaxAnswerBytes (accepted) apart
    // from a longer one (rejected).
    auto body = http::ReadAll(*resp.Body, MaxAnswerBytes + 1);
    // The body is closed before the size check, so it is closed on both paths.
    resp.Body->Close();
    if (body && body->size() > MaxAnswerBytes) {
        return Fail(quorvex::Error(fmt::format("{} {}: the answer ({}) is larger than {} bytes",
                                               req.Method,
                                               http::RedactURL(req.URL),
                                               resp.Status,
                                               MaxAnswerBytes),
                                   unreadableAnswer{}));
    }
    return body;
}

Result<std::string> Client::LoadPage(const http::Request& req) const {
    // There is no CheckResponse here, so a 4xx or 5xx page is returned as body text.
    auto resp = QUORVEX_TRY(m_client->Do(req));
    return readAndClose(req, resp);
}

quorvex::Error AnswerError(const http::Request& req,
                           const http::Response& resp,
                           std::string_view body,
                           const quorvex::Error& cause) {
    constexpr size_t kShownBytes = 120;
    const std::string where = req.Method + " " + http::RedactURL(req.URL);
    const std::string type = resp.Header.Get("Content-Type");
    // A missing Content-Type counts as JSON.
    const bool json = type.empty() || type.find("json") != std::string::npos;
    const bool blank = body.find_first_not_of(" \t\r\n") == std::string_view::npos;
    // The "not JSON" text is used only for a non-JSON type with a non-blank body that really fails
    // to parse. For example, a 300-byte text/html login page shows its first 120 bytes followed by
    // "...". Every other case reports the decoder's cause instead.
    if (!json && !blank && !DecodeJSON(body)) {
        std::string shown(body.substr(0, kShownBytes));
        return quorvex::Error(fmt::format("{}: the answer ({}, {}) is not JSON: {}{}",
                                          where,
                                          resp.Status,
                                          type,
                                          Quote(shown),
                                          body.size() > kShownBytes ? "..." : ""),
                              unreadableAnswer{});
    }
    return quorvex::Error(
        fmt::format("{}: the answer ({}) cannot be read: {}", where, resp.Status, cause.text()),
        unreadableAnswer{});
}

quorvex::Status CheckResponse(http::Response* r) {
    if (r == nullptr) {
        return Fail("received nil response");
    }
    if (r->StatusCode >= 200 && r->StatusCode <= 299) {
        return {};
    }
    // Up to kSnippetBytes are read; a read failure replaces the status error with a wrapped read
    // error.
    auto snippet = http::ReadAll(*r->Body, kSnippetBytes);
    r->Body->Close();
    if (!snippet) {
        return Fail(Wrap("failed to read response body", snippet.error()));
    }
    return Fail(quorvex::Error(
        fmt::format("request failed with status code {}. Please analyze the request body for more "
                    "details. Body snippet: {}",
                    r->StatusCode,
                    *snippet),
        http::StatusDetail{r->StatusCode, r->Status, *snippet}));
}

quorvex::Error NewJiraError(Response* resp, const quorvex::Error& httpError) {
    if (resp == nullptr) {
        return Wrap("No response returned", httpError);
    }
    // A marked error means readAndClose or AnswerError already used up the body, and its text
    // already says everything.
    if (httpError.Find<unreadableAnswer>() != nullptr) {
        return httpError;
    }
    auto body = http::ReadAll(*resp->Body);
    resp->Body->Close();
    if (!body) {
        quorvex::Error e = Wrap(httpError.text(), body.error());
        e.SetDetail(http::StatusDetail{resp->StatusCode, resp->Status});
        return e;
    }
    // The prefix test also accepts types such as "application/json;charset=UTF-8".
    if (resp->Header.Get("Content-Type").starts_with("application/json")) {
        JError jerr;
        jerr.HTTPError = httpError;
        if (auto st = Decode(*body, jerr); !st) {
            return quorvex::Error(httpError.text() + ": Could not parse JSON: " + st.error().text(),
                                  http::StatusDetail{resp->StatusCode, resp->Status});
        }
        std::string text = jerr.Error();
        // The JError becomes the error's detail, and its HTTPError still holds the CheckResponse
        // error, so StatusCodeOf can reach the status through it.
        return quorvex::Error(std::move(text), std::move(jerr));
    }
    if (!httpError.text().empty()) {
        // When the HTTP error has text, the status and body are wrapped around it; otherwise a new
        // error with its own StatusDetail is made.
        return Wrap(fmt::format("{}: {}", resp->Status, *body), httpError);
    }
    return quorvex::Error(fmt::format("Got Response Status {}:{}", resp->Status, *body),
                          http::StatusDetail{resp->StatusCode, resp->Status});
}

int StatusCodeOf(const quorvex::Error& err) {
    if (const auto* d = err.Find<http::StatusDetail>()) {
        return d->StatusCode;
    }
    // This recurses at most as deep as the chain of JError HTTPErrors, and only one level for
    // errors built by NewJiraError.
    if (const auto* j = err.Find<JError>(); j != nullptr && j->HTTPError) {
        return StatusCodeOf(*j->HTTPError);
    }
    return 0;
}

} // namespace quorvex::jira
