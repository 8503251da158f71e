// ProjectService: the project operations of a Jira Client; it holds the client it sends through.
#pragma once

namespace quorvex::jira {

class Client;
class BaseClient;

struct ProjectService {
    Client* client = nullptr;
    // Set only in the configuration report's bundle (CustomClient); empty in a Client.
    BaseClient* baseClient = nullptr;
};

} // namespace quorvex::jira
