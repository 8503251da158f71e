// SdService: the service desk operations of a Jira Client; it holds the client it sends through.
#pragma once

#include <string_view>

namespace quorvex::jira {

class Client;
struct DoResult;

struct SdService {
    Client* client = nullptr;

    // Moves the customer request through a transition. A refusal's answer is logged as
    // Jira wrote it; the error is the exchange's own.
    DoResult DoTransition(std::string_view requestID, std::string_view transitionID) const;
};

} // namespace quorvex::jira
