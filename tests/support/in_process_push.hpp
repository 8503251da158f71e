// Whole pushes run in-process against two jira-sim sites with a fake clock, so waits between
// attempts are recorded instead of waited for; with helpers for fault tables.
#pragma once

#include "core/clock.hpp"
#include "http/transport.hpp"
#include "run/push_context.hpp"
#include "support/loaded_config.hpp"
#include "support/site_pair.hpp"
#include "sync/push_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex::content::inprocess {

// The two sites of a push and in-process runs of it. The configuration is the push tests'
// one for the two sites, changed by configure.
class InProcessPush : public pushtest::SitePair {
public:
    InProcessPush(const Json& fromSeed,
                  const Json& toSeed,
                  const std::function<void(Json& config)>& configure)
        : SitePair(fromSeed, toSeed), m_loaded(configured(configure).dump()) {}

    // Runs the push; true when the run's error flag ended up set.
    bool Push() {
        run::PushContext ctx(m_loaded.conf, m_loaded.settings, clock);
        ctx.fromServerTransport = std::make_shared<http::Transport>();
        ctx.toServerTransport = std::make_shared<http::Transport>();
        sync::prepPush(ctx);
        return ctx.mirrantErrorDetected;
    }

    FakeClock clock;

private:
    Json configured(const std::function<void(Json& config)>& configure) const {
        Json file = MakeConfig();
        configure(file);
        return file;
    }

    testing::LoadedConfig m_loaded;
};

inline size_t CountContaining(const std::vector<std::string>& messages, const std::string& text) {
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [&](const auto& m) {
        return m.find(text) != std::string::npos;
    }));
}

inline jirasim::Fault
MakeFault(const std::string& method, const std::string& path, int status, int times) {
    jirasim::Fault f;
    f.method = method;
    f.pathPattern = path;
    f.status = status;
    f.times = times;
    return f;
}

// A message part and how many captured messages hold it.
struct Line {
    std::string text;
    size_t count;
};

inline void ExpectLines(const std::vector<std::string>& messages, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        EXPECT_EQ(CountContaining(messages, line.text), line.count) << line.text;
    }
}

// A test name made of the letters and digits of a case's name.
template <class Case> std::string CaseName(const ::testing::TestParamInfo<Case>& c) {
    std::string name;
    for (const char* p = c.param.name; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p)) != 0) {
            name += *p;
        }
    }
    return name;
}

} // namespace quorvex::content::inprocess
