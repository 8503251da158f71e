/*
 * Builds the push context from the configuration, the loaded settings and the run clock.
 * connectionEnv hands each connection an environment that points at the context's clock.
 */
#include "sync/push_context.hpp"

#include "fields/version_service.hpp"
#include "jira/connection.hpp"
#include "sync/search_helper_service.hpp"
#include "sync/sync_meta.hpp"

namespace quorvex::sync {

PushContext::PushContext(const config::Config& config,
                         const config::Settings& loaded,
                         Clock& runClock)
    : conf(config), settings(loaded), clock(runClock) {}

PushContext::~PushContext() = default;

jira::ConnectionEnv PushContext::connectionEnv() const {
    jira::ConnectionEnv env;
    env.clock = &clock;
    return env;
}

} // namespace quorvex::sync
