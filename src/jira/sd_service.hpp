// SdService: the service desk operations of a Jira Client (customer requests, their
// comments, transitions and attachments through temporary files, request types and their
// fields, the customer portal download); it holds the client it sends through. Also the
// operations on a request record: the content of a new request made from an issue, its
// priority, and the attachments named in its field values.
#pragma once

#include "jira/records.hpp"
#include "jira/service_result.hpp"
#include "jira/upload.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jira {

class Client;

// One page of a request search.
struct SDRequestPage {
    std::vector<SDRequest> Values;
    bool IsLastPage = true;
};

struct SdService {
    Client* client = nullptr;

    // One page of the requests whose text matches term (all requests when term is empty),
    // from start on. The term is a text search: it also finds requests that hold longer words
    // beginning with its words.
    ServiceResult<SDRequestPage> Search(std::string_view term, int start = 0) const;

    // Runs Search page after page and calls found with each request in answer order; the
    // first error of a search or of found ends it.
    quorvex::Status
    SearchRequests(std::string_view term,
                   const std::function<quorvex::Status(const SDRequest&)>& found) const;

    // The request's comments from start on, appended to soFar, read 50 a page until a page
    // says it is the last (or does not say: then it counts as the last). A failed page ends
    // the read; what was read before it comes back with the error.
    ServiceResult<std::vector<SDComment>>
    GetRequestComments(std::string_view requestID, int start, std::vector<SDComment> soFar) const;

    ServiceResult<SDComment> AddComment(std::string_view requestID, const SDComment& comment) const;

    // A refusal's answer is logged as Jira wrote it; the error is the exchange's own.
    ServiceResult<SDRequest> Create(const SDRequest& request) const;

    // Moves the customer request through a transition. A refusal's answer is logged as
    // Jira wrote it; the error is the exchange's own.
    DoResult DoTransition(std::string_view requestID, std::string_view transitionID) const;

    // Streams the source into a temporary file of the service desk, to be attached to a
    // request with PostAttachments; the source is read once and not closed here.
    ServiceResult<AttachTemporaryFile> AttachTemporaryFileStreaming(
        std::string_view serviceDeskID, ReadFunc source, std::string_view fileName) const;

    // Turns temporary files into attachments of the request. A refusal's answer is logged
    // as Jira wrote it; the error is the exchange's own.
    DoResult PostAttachments(const RequestAttachment& attachments,
                             std::string_view requestID) const;

    // The attachment through the customer portal; the answer comes back with its body open
    // for the caller to stream out and close.
    DoResult DownloadJSDAttachment(std::string_view requestIssueID,
                                   const SDAttachment& attachment) const;

    // The field ids of the request type, in answer order.
    ServiceResult<std::vector<std::string>>
    GetRequestTypeFields(std::string_view serviceDeskID, std::string_view requestTypeID) const;

    // One page of at most limit request types.
    ServiceResult<ProjectRequestType> GetRequestTypesFromServiceDesk(std::string_view serviceDeskID,
                                                                     std::string_view limit) const;
};

// "FROM(domain)(key)": the marker a request made from the issue key carries in its summary.
std::string RequestMarker(std::string_view domain, std::string_view sourceKey);

// Fills the field values of a new request from the source issue: the trimmed summary
// followed by the marker, the description as markup rewrites it, and the labels when
// withLabels. Whatever the field values held before is replaced.
void GenerateRequestFromIssue(SDRequest& request,
                              const Issue& source,
                              std::string_view domain,
                              MarkupUpdater& markup,
                              bool withLabels);

// Sets "priority" to {"id": priorityID} in field values of the object form (a request being
// made); field values of the list form (a request Jira returned) stay as they are.
void SetPriority(SDRequest& request, std::string_view priorityID);

// The attachments listed under the field "attachment" of a request Jira returned, in order.
// Entries of other shapes are passed over; field values of the object form hold none.
std::vector<SDAttachment> GetAttachmentsFromRequestFields(const SDRequest& request);

} // namespace quorvex::jira
