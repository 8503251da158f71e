// IssueConversionService: the issue type conversion through web forms of a Jira Client; it holds
// the client it sends through.
#pragma once

namespace quorvex::jira {

class Client;

struct IssueConversionService {
    Client* client = nullptr;
};

} // namespace quorvex::jira
