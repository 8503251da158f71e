#include "sync/raw_requests.hpp"

#include "core/text.hpp"
#include "fields/field_mapping.hpp"
#include "http/client.hpp"
#include "http/http_client.hpp"
#include "jira/connection.hpp"
#include "jira/json_codec.hpp"
#include "jira/records.hpp"

namespace quorvex::sync {

namespace {

// The most of an answer's body an error shows: a proxy's 10 MB page must not become one
// log line.
constexpr size_t kShownBody = 1024;

std::string shown(std::string_view body) {
    return std::string(body.substr(0, kShownBody));
}

std::string withCause(std::string text, const RawAnswer& answer) {
    return answer.readCause.empty() ? text : text + ": " + answer.readCause;
}

// The check's error with the request in front of it.
template <class T>
Result<T> named(std::string_view method, const std::string& url, Result<T> checked) {
    if (!checked) {
        return Fail(Wrap(std::string(method) + " " + http::RedactURL(url), checked.error()));
    }
    return checked;
}

// "Status: 400, Reason: map[summary:Field required]" for the first error of an answer.
std::string firstErrorText(std::string_view format, const std::vector<jira::Error>& errors) {
    const jira::Error& first = errors.front();
    Json map = Json::object();
    if (first.ElementErrors) {
        for (const auto& [key, value] : first.ElementErrors->Errors) {
            map[key] = value;
        }
    }
    return Sprintf(format, std::to_string(first.Status), fields::FormatMapValue(map));
}

// Jira's error answer ({"errorMessages": [...], "errors": {...}}) as one line; the body
// itself, cut short, when it has neither.
std::string jiraErrorMessages(std::string_view body) {
    std::vector<std::string> messages;
    if (auto json = DecodeJSON(body); json && json->is_object()) {
        if (const Json* list = FindMember(*json, "errorMessages"); list && list->is_array()) {
            for (const auto& message : *list) {
                messages.push_back(JSONText(message));
            }
        }
        if (const Json* map = FindMember(*json, "errors");
            map && map->is_object() && !map->empty()) {
            messages.push_back(fields::FormatMapValue(*map));
        }
    }
    if (messages.empty()) {
        return shown(body);
    }
    std::string out;
    for (const auto& message : messages) {
        out += (out.empty() ? "" : "; ") + message;
    }
    return out;
}

// Sends one request through the bundle's retrying client and reads the whole answer; the
// body is closed whatever happens.
Result<RawAnswer> send(std::string_view method,
                       const std::string& url,
                       const Json& body,
                       const jira::MirrantAuth& bundle) {
    http::Request request = QUORVEX_TRY(GetRequest(method, url, &body));
    http::Response response = QUORVEX_TRY(bundle.Client->Do(request));
    RawAnswer answer{response.StatusCode, {}, false, {}};
    auto read = http::ReadAll(*response.Body);
    response.Body->Close();
    if (read) {
        answer.body = std::move(read).value();
    } else {
        answer.readError = true;
        // Transfer errors name the request already; the caller names it once.
        std::string cause = read.error().text();
        const std::string where = request.Method + " " + http::RedactURL(url) + ": ";
        answer.readCause = cause.starts_with(where) ? cause.substr(where.size()) : cause;
    }
    return answer;
}

} // namespace

Result<http::Request>
GetRequest(std::string_view method, const std::string& url, const Json* body) {
    std::string bytes;
    if (body != nullptr) {
        bytes = EncodeJSON(*body) + "\n";
    }
    http::Request request = http::NewRequest(std::string(method), url, std::move(bytes));
    request.Header.Set("Content-Type", "application/json");
    return request;
}

Result<jira::CreateIssueResponse>
postIssue(const std::string& url, const Json& body, const jira::MirrantAuth& bundle) {
    const RawAnswer answer = QUORVEX_TRY(send("POST", url, body, bundle));
    return named("POST", url, checkIssueAnswer(IssueRequest::Post, answer));
}

Result<jira::CreateIssueResponse>
put(const std::string& url, const Json& body, const jira::MirrantAuth& bundle) {
    const RawAnswer answer = QUORVEX_TRY(send("PUT", url, body, bundle));
    return named("PUT", url, checkIssueAnswer(IssueRequest::Put, answer));
}

Result<jira::JiraResponse>
postJSON(const std::string& url, const Json& body, const jira::MirrantAuth& bundle) {
    const RawAnswer answer = QUORVEX_TRY(send("POST", url, body, bundle));
    return named("POST", url, checkJSONAnswer(answer));
}

Result<jira::CreateIssueResponse> checkIssueAnswer(IssueRequest kind, const RawAnswer& answer) {
    const bool isPut = kind == IssueRequest::Put;
    if (answer.readError) {
        return Fail(
            withCause(isPut ? Sprintf("Could not read the returned data %s", shown(answer.body))
                            : std::string("Could not read the returned data"),
                      answer));
    }
    if (answer.status == 401) {
        return Fail(
            isPut ? Sprintf("Error: Response Code: %d Data %s", answer.status, shown(answer.body))
                  : Sprintf("Error: Response Code: %d", answer.status));
    }
    const std::string_view body = answer.body.empty() ? std::string_view("{}") : answer.body;
    jira::CreateIssueResponse record;
    if (!jira::Decode(body, record)) {
        return Fail(Sprintf("Could not unmarshall the data into struct. Code:%d Data:%s",
                            answer.status,
                            shown(answer.body)));
    }
    if (!record.Errors.empty()) {
        return Fail(firstErrorText("Status: %s, Reason: %s", record.Errors));
    }
    // A refused create or edit whose body happens to decode must not pass for a success.
    if (answer.status >= 400) {
        return Fail(Sprintf("Error: Response Code: %d Data %s", answer.status, shown(answer.body)));
    }
    // Jira may have stored the issue or not; counting this as done would hide it.
    if (!isPut && record.ID.empty()) {
        return Fail(Sprintf("the answer holds no id of a new issue. Code:%d Data:%s",
                            answer.status,
                            shown(answer.body)));
    }
    return record;
}

Result<jira::JiraResponse> checkJSONAnswer(const RawAnswer& answer) {
    if (answer.readError) {
        return Fail(withCause("could not read the returned data", answer));
    }
    if (answer.status == 401) {
        return Fail(Sprintf("error: Response Code: %d", answer.status));
    }
    // Refused comments and remote links carry Jira's messages; they decode as JSON too.
    if (answer.status >= 400) {
        return Fail(
            Sprintf("error: Response Code: %d %s", answer.status, jiraErrorMessages(answer.body)));
    }
    jira::JiraResponse record;
    if (!jira::Decode(answer.body, record)) {
        // Members that did decode stay; the answer counts when it is JSON at all.
        if (!DecodeJSON(answer.body)) {
            return Fail(
                Sprintf("could not unmarshall the data into struct. Code:%d", answer.status));
        }
    }
    if (!record.Errors.empty()) {
        return Fail(firstErrorText("status: %s, Reason: %s", record.Errors));
    }
    return record;
}

} // namespace quorvex::sync
