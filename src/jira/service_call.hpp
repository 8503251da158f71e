// The calling pattern the Jira services share: build the request, send it through the
// client's Do into a fresh record, and turn a failure into the Jira error.
#pragma once

#include "http/url.hpp"
#include "jira/client.hpp"
#include "jira/service_result.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvex::jira {

// Reads what is left of a successful answer that nobody decodes and closes it, so the
// connection can serve the next request.
void DiscardBody(DoResult& r);

// Logs a refusal's answer at info level as Jira wrote it (the words a failed transition or
// upload is explained by) and closes it; nothing for a success or when no answer came.
void LogRefusal(DoResult& r);

// Sends req and reads the answer away. A refusal's answer is logged by LogRefusal; the
// error is the exchange's own.
DoResult SendLoggingRefusal(const Client& client, const http::Request& req);

// GETs path and hands the answer back with its body open (a download); a failure becomes
// the Jira error.
DoResult GetOpen(const Client& client, const std::string& path);

// A service path with each value put in as one path segment. Keys and ids come from Jira
// answers and from issue fields people type; escaped, none of them can reach another
// resource or add a query. "%s" marks each place.
std::string ServicePath(std::string_view format, std::initializer_list<std::string_view> values);

// How a service words the failure of one call.
struct Wording {
    // Wraps the error of a request that cannot be built; "%s" takes the path. Null: as it is.
    const char* requestFormat = nullptr;
    // Wraps the error of the exchange, when it is not made Jira's error. Null: as it is.
    const char* answerContext = nullptr;
    // The exchange's error becomes the Jira error NewJiraError makes of the answer.
    bool jiraError = true;
    // The value decoded so far is kept when the call fails.
    bool keepValueOnFailure = false;
};

// The error of a request that could not be built, worded.
quorvex::Error
WordRequestError(const std::string& path, quorvex::Error err, const Wording& wording);

// The error of an exchange, worded; resp is the answer (if any).
quorvex::Error WordAnswerError(Response* resp, quorvex::Error err, const Wording& wording);

// Sends req and decodes the answer into a fresh T; a failure comes back worded, with the
// answer (if any) beside it.
template <class T>
ServiceResult<T>
SendAndDecode(const Client& client, const http::Request& req, const Wording& wording = {}) {
    ServiceResult<T> out;
    DoResult r = client.Do(req, &out.value);
    out.resp = std::move(r.resp);
    if (r.err) {
        if (!wording.keepValueOnFailure) {
            out.value = T{};
        }
        out.err = WordAnswerError(out.resp.get(), *std::move(r.err), wording);
    }
    return out;
}

// NewRequest, then SendAndDecode.
template <class T>
ServiceResult<T> CallJSON(const Client& client,
                          std::string_view method,
                          const std::string& path,
                          const Json* body = nullptr,
                          const Wording& wording = {}) {
    auto req = client.NewRequest(method, path, body);
    if (!req) {
        return ServiceResult<T>(WordRequestError(path, req.error(), wording));
    }
    return SendAndDecode<T>(client, *req, wording);
}

} // namespace quorvex::jira
