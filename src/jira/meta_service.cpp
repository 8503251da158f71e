/*
 * Implements MetaService's reads through a Jira Client. Each method builds its request path from
 * the given keys, pairs it with a fixed MetaCall of error wording, and hands both to readMeta.
 * readMeta checks the client, then sends one GET through CallJSON with no body and jiraError
 * false, decoding the answer into the method's record. The Server reads and the Cloud field read
 * use API version 2 paths; the Cloud issue type read uses version 3.
 */
#include "jira/meta_service.hpp"

#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/service_call.hpp"

namespace quorvex::jira {
namespace {

// How one metadata read words its failures.
struct MetaCall {
    const char* name;          // for the "not set" error
    const char* notSetEnding;  // "." on the Server reads, "" on the Cloud ones
    const char* requestFormat; // "%s" takes the path
    const char* answerContext;
};

template <class T>
ServiceResult<T> readMeta(const Client* client, const MetaCall& call, const std::string& path) {
    // With no client nothing is sent and the result carries only the error, such as "… Client is
    // not set. GetCreateMetaIssueTypes cannot be called." for a Server read; the Cloud reads pass
    // "" and so end without the full stop.
    if (client == nullptr) {
        return {quorvex::Error(Sprintf("NORVANE Jira Client is not set. %s cannot be called%s",
                                       call.name,
                                       call.notSetEnding))};
    }
    return CallJSON<T>(*client,
                       "GET",
                       path,
                       nullptr,
                       {.requestFormat = call.requestFormat,
                        .answerContext = call.answerContext,
                        .jiraError = false});
}

} // namespace

ServiceResult<MetaIssueTypes>
MetaService::GetCreateMetaIssueTypes(std::string_view projectKey) const {
    static constexpr MetaCall call{"GetCreateMetaIssueTypes",
                                   ".",
                                   "problem creating a new request with context (%s)",
                                   "problem retrieving meta issues types"};
    return readMeta<MetaIssueTypes>(
        client, call, ServicePath("rest/api/2/issue/createmeta/%s/issuetypes", {projectKey}));
}

ServiceResult<MetaIssueFields>
MetaService::GetCreateMetaIssueTypeFields(std::string_view projectKey,
                                          std::string_view issueTypeID) const {
    static constexpr MetaCall call{"GetCreateMetaIssueTypeFields",
                                   ".",
                                   "problem creating a new request (%s)",
                                   "problem retrieving meta issues type fields"};
    return readMeta<MetaIssueFields>(
        client,
        call,
        ServicePath("rest/api/2/issue/createmeta/%s/issuetypes/%s", {projectKey, issueTypeID}));
}

ServiceResult<EditMetaIssue> MetaService::GetEditMetaIssueFields(std::string_view issueKey) const {
    // No request format or answer context is given for this read, so CallJSON gets null for both.
    static constexpr MetaCall call{"GetEditMetaIssueFields", ".", nullptr, nullptr};
    return readMeta<EditMetaIssue>(
        client, call, ServicePath("/rest/api/2/issue/%s/editmeta", {issueKey}));
}

ServiceResult<CloudPageOfCreateMetaIssueTypes>
MetaService::CloudGetCreateMetaIssueTypeForProject(std::string_view projectKey) const {
    // The not-set error names CloudGetCreateMetaIssueTypes rather than this method's own name.
    static constexpr MetaCall call{"CloudGetCreateMetaIssueTypes",
                                   "",
                                   "problem creating request to create meta (%s)",
                                   "problem retrieving meta issue type"};
    return readMeta<CloudPageOfCreateMetaIssueTypes>(
        client, call, ServicePath("/rest/api/3/issue/createmeta/%s/issuetypes", {projectKey}));
}

ServiceResult<CloudPageOfCreateMetaIssueTypeWithField>
MetaService::CloudGetCreateMetaIssueTypeFields(std::string_view projectKey,
                                               std::string_view issueTypeID) const {
    static constexpr MetaCall call{"CloudGetCreateMetaIssueTypeFields",
                                   "",
                                   "problem creating a new request (%s)",
                                   "problem retrieving meta issue type fields"};
    // Sends the same path as GetCreateMetaIssueTypeFields; only the record the answer is decoded
    // into differs.
    return readMeta<CloudPageOfCreateMetaIssueTypeWithField>(
        client,
        call,
        ServicePath("rest/api/2/issue/createmeta/%s/issuetypes/%s", {projectKey, issueTypeID}));
}

} // namespace quorvex::jira
