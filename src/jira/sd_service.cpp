/*
 * Talks to Jira's service desk REST resources for SdService. It searches requests page by page,
 * collects request comments, adds comments, creates requests, runs transitions, uploads temporary
 * files and attaches them, downloads attachments, and lists request types and their fields. Most
 * calls go through CallJSON, which decodes the answer into a record; creation and attachment
 * posting go through sendLoggingRefusal, so a refused answer reaches the log. Resources that need
 * the X-ExperimentalApi opt-in header get it from experimentalRequest or kExperimental. The free
 * functions at the end build and inspect an SDRequest's RequestFieldValues.
 */
#include "jira/sd_service.hpp"

#include "core/text.hpp"
#include "http/url.hpp"
#include "jira/client.hpp"
#include "jira/service_call.hpp"
#include "log/logger.hpp"

#include <utility>

namespace quorvex::jira {
namespace {

// Jira's largest page of request comments.
constexpr int kCommentPageSize = 50;

// This is the same header that experimentalRequest sets, in the map form that the multipart
// request builder takes.
const std::map<std::string, std::string> kExperimental = {{"X-ExperimentalApi", "opt-in"}};

// A page of a request search. Unlike sdSearchResult it keeps isLastPage, and that member is
// optional so an absent key can be told apart from false.
struct requestPage {
    std::vector<SDRequest> Values;
    std::optional<bool> IsLastPage;
};

template <class V> void describe(V& v, requestPage& r) {
    v("values", r.Values);
    v("isLastPage", r.IsLastPage, kOmitEmpty);
}

QUORVEX_JSON_DEFINE(requestPage)

Result<http::Request> experimentalRequest(const Client& client,
                                          std::string_view method,
                                          const std::string& path,
                                          const Json& body) {
    // The header is set only on a request that was built; a build failure passes through
    // unchanged.
    auto req = client.NewRequest(method, path, &body);
    if (req) {
        req->Header.Set("X-ExperimentalApi", "opt-in");
    }
    return req;
}

// Sends req and decodes a success into a fresh T; a refusal's answer is logged as Jira
// wrote it and the exchange's error comes back unchanged.
template <class T>
ServiceResult<T> sendLoggingRefusal(const Client& client, Result<http::Request> req) {
    ServiceResult<T> out;
    if (!req) {
        out.err = req.error();
        return out;
    }
    DoResult r = client.Do(*req);
    // LogRefusal runs before the error check, so every exchange passes through it, whether it
    // failed or not.
    LogRefusal(r);
    // The response moves into out before the error test, so the caller keeps it even on failure.
    out.resp = std::move(r.resp);
    if (r.err) {
        out.err = std::move(r.err);
        return out;
    }
    auto body = http::ReadAll(*out.resp->Body);
    // The body is read whole and then closed before decoding, whether the read succeeded or not.
    out.resp->Body->Close();
    if (!body) {
        out.err = Wrap("could not read the returned data", body.error());
    } else if (auto decoded = Decode(*body, out.value); !decoded) {
        // A failed decode may have filled part of value. Resetting it to T{} means an error is
        // never returned together with half a record.
        out.value = T{};
        out.err = Wrap("could not unmarshall the data into struct", decoded.error());
    }
    return out;
}

// Returns the fieldId member as text, or an empty string for an entry that is not an object or has
// no fieldId.
std::string fieldIdText(const Json& entry) {
    const Json* id = entry.is_object() ? FindMember(entry, "fieldId") : nullptr;
    // Stands for a missing id and matches none.
    return id == nullptr ? std::string() : JSONText(*id);
}

} // namespace

ServiceResult<SDRequestPage> SdService::Search(std::string_view term, int start) const {
    // Each parameter is sent only when it carries meaning: an empty term and a start of 0 are left
    // out. When both are left out, the path has no question mark.
    http::QueryValues query;
    if (!term.empty()) {
        query.emplace_back("searchTerm", std::string(term));
    }
    if (start > 0) {
        query.emplace_back("start", std::to_string(start));
    }
    std::string path = "/rest/servicedeskapi/request";
    if (!query.empty()) {
        path += "?" + http::EncodeQuery(std::move(query));
    }
    auto page = CallJSON<requestPage>(*client, "GET", path);
    ServiceResult<SDRequestPage> out;
    out.resp = std::move(page.resp);
    out.err = std::move(page.err);
    out.value.Values = std::move(page.value.Values);
    // An answer without isLastPage counts as the last page, so SearchRequests stops after it.
    out.value.IsLastPage = page.value.IsLastPage.value_or(true);
    return out;
}

quorvex::Status
SdService::SearchRequests(std::string_view term,
                          const std::function<quorvex::Status(const SDRequest&)>& found) const {
    // A text search answers every request holding a word that begins with the term's words,
    // so the one looked for may sit on a later page behind its longer-keyed neighbours.
    int start = 0;
    for (;;) {
        auto page = Search(term, start);
        if (!page) {
            return Fail(std::move(*page.err));
        }
        for (const SDRequest& request : page.value.Values) {
            QUORVEX_TRY(found(request));
        }
        // The empty check ends the walk when a page claims there is more but brings nothing;
        // otherwise start would never move.
        if (page.value.IsLastPage || page.value.Values.empty()) {
            return {};
        }
        // start moves by the number of requests received, not by a fixed size. A server that sends
        // fewer than asked is still walked without gaps: start goes from 0 to 37 after a page of
        // 37.
        start += static_cast<int>(page.value.Values.size());
    }
}

// Pages from start onward are appended to soFar, which is taken by value so the caller can pass in
// comments already gathered.
ServiceResult<std::vector<SDComment>> SdService::GetRequestComments(
    std::string_view requestID, int start, std::vector<SDComment> soFar) const {
    for (;;) {
        const std::string path = ServicePath("/rest/servicedeskapi/request/%s/comment", {requestID})
                                 + "?limit=" + std::to_string(kCommentPageSize)
                                 + "&start=" + std::to_string(start);
        auto page = CallJSON<sdCommentResult>(*client, "GET", path);
        // Values are appended before the last-page test, so the comments of the final page are in
        // the result too.
        std::move(page.value.Values.begin(), page.value.Values.end(), std::back_inserter(soFar));
        if (!page.value.IsLastPage) {
            log::Info("Found that IsLastPage field is null, will apply default value of true");
        }
        // An absent isLastPage ends the loop just as true does. The resp and err returned are
        // those of this last page, alongside every comment gathered so far.
        if (page.value.IsLastPage.value_or(true)) {
            ServiceResult<std::vector<SDComment>> out;
            out.value = std::move(soFar);
            out.resp = std::move(page.resp);
            out.err = std::move(page.err);
            return out;
        }
        // Unlike SearchRequests, start moves by the fixed page size: 0, then 50, then 100.
        start += kCommentPageSize;
    }
}

ServiceResult<SDComment> SdService::AddComment(std::string_view requestID,
                                               const SDComment& comment) const {
    // The body lives in a local variable, so the pointer handed to CallJSON stays valid for the
    // whole call.
    const Json body = ToJson(comment);
    return CallJSON<SDComment>(*client,
                               "POST",
                               ServicePath("/rest/servicedeskapi/request/%s/comment", {requestID}),
                               &body);
}

ServiceResult<SDRequest> SdService::Create(const SDRequest& request) const {
    const Json body = ToJson(request);
    // Going through sendLoggingRefusal sends Jira's text for a refused creation to the log. A
    // request that could not be built comes back as the error.
    return sendLoggingRefusal<SDRequest>(
        *client, client->NewRequest("POST", "/rest/servicedeskapi/request", &body));
}

DoResult SdService::DoTransition(std::string_view requestID, std::string_view transitionID) const {
    // The body is {"id": transitionID}, sent with the experimental opt-in header.
    auto req =
        experimentalRequest(*client,
                            "POST",
                            ServicePath("/rest/servicedeskapi/request/%s/transition", {requestID}),
                            {{"id", std::string(transitionID)}});
    if (!req) {
        // A request that could not be built yields a null response together with its build error.
        return {nullptr, req.error()};
    }
    return SendLoggingRefusal(*client, *req);
}

ServiceResult<AttachTemporaryFile> SdService::AttachTemporaryFileStreaming(
    std::string_view serviceDeskID, ReadFunc source, std::string_view fileName) const {
    const std::string path =
        ServicePath("rest/servicedeskapi/servicedesk/%s/attachTemporaryFile", {serviceDeskID});
    UploadConfig config = DefaultUploadConfig();
    config.Reader = std::move(source);
    config.AttachmentName = std::string(fileName);
    config.Client = client;
    // The lambda holds path by reference, so it is valid only while this call runs.
    // createMultipartUpload uses it below before path goes out of scope; config must not be kept
    // past this function.
    config.UploadFunc = [this, &path](std::shared_ptr<http::BodySource> body,
                                      std::string_view contentType) {
        return client->NewMultiPartRequest(
            "POST", path, std::move(body), contentType, kExperimental);
    };
    DoResult sent = createMultipartUpload(std::move(config));
    ServiceResult<AttachTemporaryFile> out;
    out.resp = std::move(sent.resp);
    if (sent.err) {
        // NewJiraError wraps a failed upload together with whatever response came back.
        out.err = NewJiraError(out.resp.get(), *sent.err);
        return out;
    }
    auto body = http::ReadAll(*out.resp->Body);
    out.resp->Body->Close();
    // A read failure is turned into a Status, so the single check below handles both it and a
    // failed decode, and either way leaves an empty record.
    quorvex::Status decoded = body ? Decode(*body, out.value) : quorvex::Status(Fail(body.error()));
    if (!decoded) {
        out.value = AttachTemporaryFile{};
        out.err = Wrap("failed to decode response", decoded.error());
    }
    return out;
}

DoResult SdService::PostAttachments(const RequestAttachment& attachments,
                                    std::string_view requestID) const {
    // The answer is decoded into generic Json and then dropped. A body that does not decode still
    // becomes the returned err.
    auto answer = sendLoggingRefusal<Json>(
        *client,
        experimentalRequest(*client,
                            "POST",
                            ServicePath("/rest/servicedeskapi/request/%s/attachment", {requestID}),
                            ToJson(attachments)));
    return {std::move(answer.resp), std::move(answer.err)};
}

DoResult SdService::DownloadJSDAttachment(std::string_view requestIssueID,
                                          const SDAttachment& attachment) const {
    // attachment.ID fills both placeholders, and the second is followed by an underscore.
    // requestIssueID is escaped into the fromIssue parameter.
    const std::string path = ServicePath("servicedesk/customershim/secure/attachment/%s/%s_",
                                         {attachment.ID, attachment.ID})
                             + "?fromIssue=" + http::QueryEscape(requestIssueID);
    return GetOpen(*client, path);
}

ServiceResult<std::vector<std::string>>
SdService::GetRequestTypeFields(std::string_view serviceDeskID,
                                std::string_view requestTypeID) const {
    auto answer =
        CallJSON<Json>(*client,
                       "GET",
                       ServicePath("rest/servicedeskapi/servicedesk/%s/requesttype/%s/field",
                                   {serviceDeskID, requestTypeID}));
    ServiceResult<std::vector<std::string>> out;
    out.resp = std::move(answer.resp);
    if (!answer) {
        out.err = std::move(answer.err);
        return out;
    }
    const Json* fields =
        answer.value.is_object() ? FindMember(answer.value, "requestTypeFields") : nullptr;
    // An answer that is not an object, that lacks requestTypeFields, or whose requestTypeFields is
    // not a list gives this error, with resp still set.
    if (fields == nullptr || !fields->is_array()) {
        out.err = quorvex::Error("could not unmarshall the data into map: the answer holds no list "
                                 "of requestTypeFields");
        return out;
    }
    // Produces one string per entry, in the answer's order. An entry without fieldId gives an
    // empty string, so [{"fieldId":"summary"},{}] yields "summary" and "".
    for (const Json& entry : *fields) {
        out.value.push_back(fieldIdText(entry));
    }
    return out;
}

ServiceResult<ProjectRequestType>
SdService::GetRequestTypesFromServiceDesk(std::string_view serviceDeskID,
                                          std::string_view limit) const {
    // limit is text and is escaped as given; nothing checks that it is a number.
    return CallJSON<ProjectRequestType>(
        *client,
        "GET",
        ServicePath("rest/servicedeskapi/servicedesk/%s/requesttype", {serviceDeskID})
            + "?limit=" + http::QueryEscape(limit));
}

std::string RequestMarker(std::string_view domain, std::string_view sourceKey) {
    // For example, domain src and key ABC-1 give FROM(src)(ABC-1).
    return Sprintf("FROM(%s)(%s)", domain, sourceKey);
}

void GenerateRequestFromIssue(SDRequest& request,
                              const Issue& source,
                              std::string_view domain,
                              MarkupUpdater& markup,
                              bool withLabels) {
    // An issue without fields gives an empty summary, so the summary becomes a single space
    // followed by the marker.
    const std::string summary = source.Fields ? source.Fields->Summary : std::string();
    // The summary is trimmed, and the marker is appended after one space: "  Fix login " becomes
    // "Fix login FROM(src)(ABC-1)".
    Json values = {
        {"summary", Sprintf("%s %s", TrimSpace(summary), RequestMarker(domain, source.Key))},
        {"description", markup.UpdateDescriptionMarkup()}};
    // labels is written only when withLabels is set, and is an empty list when the issue has no
    // fields.
    if (withLabels) {
        values["labels"] = source.Fields ? source.Fields->Labels : std::vector<std::string>{};
    }
    // Any earlier field values are replaced whole, so SetPriority must be called after this
    // function or its priority is lost.
    request.RequestFieldValues = std::move(values);
}

void SetPriority(SDRequest& request, std::string_view priorityID) {
    // Only an object can take the member; on any other value the call does nothing. An existing
    // priority is overwritten.
    if (request.RequestFieldValues.is_object()) {
        request.RequestFieldValues["priority"] = {{"id", std::string(priorityID)}};
    }
}

std::vector<SDAttachment> GetAttachmentsFromRequestFields(const SDRequest& request) {
    std::vector<SDAttachment> out;
    // This reads the list form, whose entries hold fieldId and value. The object form that
    // GenerateRequestFromIssue writes yields an empty result.
    if (!request.RequestFieldValues.is_array()) {
        return out;
    }
    for (const Json& field : request.RequestFieldValues) {
        const Json* id = field.is_object() ? FindMember(field, "fieldId") : nullptr;
        const Json* value = field.is_object() ? FindMember(field, "value") : nullptr;
        // An entry is skipped when its id is not the string attachment or its value is not a list.
        if (id == nullptr || *id != "attachment" || value == nullptr || !value->is_array()) {
            continue;
        }
        for (const Json& attachment : *value) {
            SDAttachment a;
            // Attachment entries that are not objects or do not decode are dropped without an
            // error.
            if (attachment.is_object() && FromJson(attachment, a)) {
                out.push_back(std::move(a));
            }
        }
    }
    return out;
}

} // namespace quorvex::jira
