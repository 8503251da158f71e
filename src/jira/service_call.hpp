// The calling pattern the Jira services share: build the request, send it through the
// client's Do into a fresh record, and turn a failure into the Jira error.
#pragma once

#include "core/text.hpp"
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

// Sends req and decodes the answer into a fresh T. On failure the answer (if any) comes
// back beside the error that NewJiraError makes of it; the value is dropped unless
// keepValueOnFailure.
template <class T>
ServiceResult<T>
SendAndDecode(const Client& client, const http::Request& req, bool keepValueOnFailure = false) {
    ServiceResult<T> out;
    DoResult r = client.Do(req, &out.value);
    out.resp = std::move(r.resp);
    if (r.err) {
        out.err = NewJiraError(out.resp.get(), *r.err);
        if (!keepValueOnFailure) {
            out.value = T{};
        }
    }
    return out;
}

// NewRequest, then SendAndDecode; a request that cannot be built is returned as it is.
template <class T>
ServiceResult<T> CallJSON(const Client& client,
                          std::string_view method,
                          const std::string& path,
                          const Json* body = nullptr,
                          bool keepValueOnFailure = false) {
    auto req = client.NewRequest(method, path, body);
    if (!req) {
        ServiceResult<T> out;
        out.err = req.error();
        return out;
    }
    return SendAndDecode<T>(client, *req, keepValueOnFailure);
}

// GET path into a fresh T. A request that cannot be built is wrapped with requestFormat
// (the path in its "%s"), a failure of Do with answerContext; either is left as it is when
// null. Unlike CallJSON, the error of Do is not turned into a Jira error.
template <class T>
ServiceResult<T> GetWrapped(const Client& client,
                            const std::string& path,
                            const char* requestFormat,
                            const char* answerContext) {
    ServiceResult<T> out;
    auto req = client.NewRequest("GET", path);
    if (!req) {
        out.err = requestFormat == nullptr ? req.error()
                                           : Wrap(Sprintf(requestFormat, path), req.error());
        return out;
    }
    DoResult r = client.Do(*req, &out.value);
    out.resp = std::move(r.resp);
    if (r.err) {
        out.value = T{};
        out.err =
            answerContext == nullptr ? std::move(*r.err) : Wrap(answerContext, std::move(*r.err));
    }
    return out;
}

} // namespace quorvex::jira
