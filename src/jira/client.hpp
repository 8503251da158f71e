// The Jira REST client every call goes through: URLs resolved under the site's base URL
// (context paths kept), JSON requests, response checks with a body snippet, decoding into
// records, and Jira's error answers as error values (JError).
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "http/http_client.hpp"
#include "http/url.hpp"
#include "jira/issue_conversion_service.hpp"
#include "jira/issue_service.hpp"
#include "jira/json_codec.hpp"
#include "jira/meta_service.hpp"
#include "jira/project_service.hpp"
#include "jira/records.hpp"
#include "jira/sd_service.hpp"
#include "jira/service_result.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvex::jira {

// The HTTP answer of a call, with the paging values of a search answer.
struct Response : http::Response {
    int StartAt = 0;
    int MaxResults = 0;
    int Total = 0;
};

// Jira's error answer ({"errorMessages": [...], "errors": {...}}) as an error value.
class JError {
public:
    std::optional<quorvex::Error> HTTPError;
    std::vector<std::string> ErrorMessages;
    std::map<std::string, std::string> Errors;

    std::string Error() const;
};

QUORVEX_JSON_DECLARE(JError);

class Client;

struct AuthenticationService {
    Client* client = nullptr;
    int authType = 0;
    std::string username;
    std::string password;
};

class Client {
public:
    Client(std::shared_ptr<http::HttpClient> httpClient, http::Url baseURL);

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // A JSON request; without a body "Content-Type: application/json" is still sent.
    Result<http::Request>
    NewRequest(std::string_view method, std::string_view urlStr, const Json* body = nullptr) const;

    template <class T>
    requires(!std::is_pointer_v<T> && !std::same_as<T, std::nullptr_t>)
        Result<http::Request> NewRequest(std::string_view method,
                                         std::string_view urlStr,
                                         const T& body)
    const {
        Json j = ToJson(body);
        return NewRequest(method, urlStr, &j);
    }

    // An upload: the body is streamed as it is, with the XSRF check switched off.
    Result<http::Request>
    NewMultiPartRequest(std::string_view method,
                        std::string_view urlStr,
                        std::shared_ptr<http::BodySource> body,
                        std::string_view contentType,
                        const std::map<std::string, std::string>& headers) const;

    // A form POST (keys in sorted order) for Jira's web pages.
    Result<http::Request>
    NewPagePostRequest(std::string_view urlStr,
                       const std::map<std::string, std::vector<std::string>>* form = nullptr) const;

    // Sends and checks; the body is left unread for the caller (downloads).
    DoResult Do(const http::Request& req) const;

    // Sends, checks and decodes the answer into v (a record, a list, Json ...). An answer
    // that is not the JSON asked for (a login page, a cut or empty body, members of the
    // wrong type) fails with an error naming the request.
    template <class T> DoResult Do(const http::Request& req, T* v) const {
        DoResult r = Do(req);
        if (r.err || v == nullptr) {
            return r;
        }
        auto body = readAndClose(req, *r.resp);
        if (!body) {
            r.err = body.error();
            return r;
        }
        if (auto st = decodeBody(*body, *v); !st) {
            r.err = AnswerError(req, *r.resp, *body, st.error());
            return r;
        }
        if constexpr (std::is_same_v<T, searchResult>) {
            r.resp->StartAt = v->StartAt;
            r.resp->MaxResults = v->MaxResults;
            r.resp->Total = v->Total;
        }
        return r;
    }

    // The whole body of whatever answer came, without a status check (web pages).
    Result<std::string> LoadPage(const http::Request& req) const;

    const http::Url& BaseURL() const { return m_baseURL; }

    const std::shared_ptr<http::HttpClient>& HTTPClient() const { return m_client; }

    // The largest answer read into memory: far above any page Jira sends, it stops a
    // runaway body (a proxy streaming without end) from taking the machine's memory.
    std::size_t MaxAnswerBytes = std::size_t{64} << 20;

    jira::SdService ServiceDesk;
    AuthenticationService Authentication;
    jira::IssueService IssueService;
    jira::ProjectService ProjectService;
    jira::MetaService MetaService;
    jira::IssueConversionService IssueConversionService;

private:
    Result<std::string> resolve(std::string_view urlStr) const;
    Result<std::string> readAndClose(const http::Request& req, http::Response& resp) const;

    template <class T> static quorvex::Status decodeBody(const std::string& body, T& v) {
        // An empty body is no JSON value at all.
        if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
            return Fail("the body is empty");
        }
        return Decode(body, v);
    }

    std::shared_ptr<http::HttpClient> m_client;
    http::Url m_baseURL;
};

// baseURL gets a trailing "/"; an absent httpClient means one without a time limit.
Result<std::unique_ptr<Client>> NewClient(std::shared_ptr<http::HttpClient> httpClient,
                                          std::string_view baseURL);

// No error for 2xx; otherwise the status and up to 1,024 bytes of the body. The body is
// closed in every non-2xx case.
quorvex::Status CheckResponse(http::Response* r);

// The error a service hands back after Do failed.
quorvex::Error NewJiraError(Response* resp, const quorvex::Error& httpError);

// "GET https://site/rest/api/2/search?...: the answer (200 OK, text/html) is not JSON:
// \"<html>...\"": why an answer could not be decoded, with the request (credentials left
// out) and only the start of the body.
quorvex::Error AnswerError(const http::Request& req,
                           const http::Response& resp,
                           std::string_view body,
                           const quorvex::Error& cause);

// The HTTP status behind an error of Do or NewJiraError; 0 when none came back.
int StatusCodeOf(const quorvex::Error& err);

} // namespace quorvex::jira
