// The clients the issues of one page share: made anew for every page, the target's first.
#pragma once

#include "core/error.hpp"

#include <expected>
#include <memory>
#include <string_view>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::jira {
class Client;
} // namespace quorvex::jira

namespace quorvex::sync {

struct PageClients {
    std::shared_ptr<jira::Client> source;
    std::shared_ptr<jira::Client> target;
};

// Why the clients of a page could not be made: the side ("TO" or "FROM") and its error.
struct PageClientError {
    std::string_view side;
    Error error;
};

std::expected<PageClients, PageClientError> preparePageClients(run::PushContext& ctx);

} // namespace quorvex::sync
