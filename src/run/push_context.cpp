#include "run/push_context.hpp"

#include "config/config.hpp"
#include "jira/connection.hpp"
#include "jira/records.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"
#include "run/target_value_store.hpp"

#include <algorithm>
#include <ranges>

namespace quorvex::run {

PushContext::PushContext(const config::Config& config,
                         const config::Settings& loaded,
                         Clock& runClock)
    : conf(config), settings(loaded), clock(runClock) {}

PushContext::~PushContext() = default;

void PushCounts::Record(const std::string& sourceKey, PushOutcome outcome) {
    auto [entry, added] = m_byKey.try_emplace(sourceKey, outcome);
    if (!added && outcome > entry->second) {
        entry->second = outcome;
    }
}

int PushCounts::Count(PushOutcome outcome) const {
    return static_cast<int>(std::ranges::count(m_byKey | std::views::values, outcome));
}

bool PushContext::incremental() const {
    return !fullFlag && !conf.syncSettings.fullSync;
}

jira::ConnectionEnv PushContext::connectionEnv() const {
    jira::ConnectionEnv env;
    env.clock = &clock;
    return env;
}

} // namespace quorvex::run
