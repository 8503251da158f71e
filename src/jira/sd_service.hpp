// SdService: the service desk operations of a Jira Client; it holds the client it sends through.
#pragma once

namespace quorvex::jira {

class Client;

struct SdService {
    Client* client = nullptr;
};

} // namespace quorvex::jira
