#include "jira/sd_service.hpp"

#include "jira/client.hpp"
#include "jira/service_call.hpp"

namespace quorvex::jira {

DoResult SdService::DoTransition(std::string_view requestID, std::string_view transitionID) const {
    const Json body = {{"id", std::string(transitionID)}};
    auto req = client->NewRequest(
        "POST", ServicePath("/rest/servicedeskapi/request/%s/transition", {requestID}), &body);
    if (!req) {
        return {nullptr, req.error()};
    }
    req->Header.Set("X-ExperimentalApi", "opt-in");
    return SendLoggingRefusal(*client, *req);
}

} // namespace quorvex::jira
