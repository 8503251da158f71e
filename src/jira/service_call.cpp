/*
 * Helpers the Jira services call through: ServicePath builds request paths with escaped segments,
 * the two Word functions wrap a failure as a Wording asks, and the send helpers run Client::Do,
 * then either hand the answer back open (GetOpen) or log a refusal and drain a success
 * (SendLoggingRefusal).
 */
#include "jira/service_call.hpp"

#include "core/text.hpp"
#include "log/logger.hpp"

namespace quorvex::jira {

std::string ServicePath(std::string_view format, std::initializer_list<std::string_view> values) {
    std::string out;
    auto next = values.begin();
    // Each "%s" takes the next value; once the values run out, "%s" is copied as it stands and
    // extra values are dropped, so "/a/%s/%s" with one value gives "/a/", the escaped value, then
    // "/%s".
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's'
            && next != values.end()) {
            out += http::PathEscape(*next++);
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

quorvex::Error
WordRequestError(const std::string& path, quorvex::Error err, const Wording& wording) {
    if (wording.requestFormat == nullptr) {
        return err;
    }
    return Wrap(Sprintf(wording.requestFormat, path), std::move(err));
}

quorvex::Error WordAnswerError(Response* resp, quorvex::Error err, const Wording& wording) {
    // jiraError wins over answerContext, which only applies when jiraError is false.
    if (wording.jiraError) {
        return NewJiraError(resp, err);
    }
    if (wording.answerContext == nullptr) {
        return err;
    }
    return Wrap(wording.answerContext, std::move(err));
}

void DiscardBody(DoResult& r) {
    if (!r.err && r.resp && r.resp->Body) {
        (void)http::ReadAll(*r.resp->Body);
        r.resp->Body->Close();
    }
}

DoResult GetOpen(const Client& client, const std::string& path) {
    auto req = client.NewRequest("GET", path);
    if (!req) {
        return {nullptr, req.error()};
    }
    DoResult r = client.Do(*req);
    if (r.err) {
        r.err = NewJiraError(r.resp.get(), *r.err);
    }
    return r;
}

void LogRefusal(DoResult& r) {
    if (r.err && r.resp) {
        // The status check has already read the start of Jira's answer.
        const auto* detail = r.err->Find<http::StatusDetail>();
        log::Info(log::Message(detail != nullptr ? detail->BodySnippet : std::string()));
        r.resp->Body->Close();
    }
}

DoResult SendLoggingRefusal(const Client& client, const http::Request& req) {
    DoResult r = client.Do(req);
    // LogRefusal leaves err set, so DiscardBody then touches only a success's body.
    LogRefusal(r);
    DiscardBody(r);
    return r;
}

} // namespace quorvex::jira
