/*
 * Checks ProgressText's wording. In the epic pass the done count reads "N of total epics", with N
 * being all recorded outcomes. Otherwise, with total -1, it reads "N issues done". Elapsed time
 * prints as h:mm:ss.
 */
#include "app/progress_line.hpp"
#include "config/config.hpp"
#include "run/push_context.hpp"

#include <gtest/gtest.h>

namespace quorvex::app {
namespace {

TEST(ProgressText, SaysHowFarTheRunGotOfWhatTheSearchReported) {
    config::Config conf;
    config::Settings settings;
    FakeClock clock;
    run::PushContext ctx(conf, settings, clock);
    ctx.progress.pagesRead = 3;
    ctx.progress.epicPass = true;
    ctx.progress.total = 4;
    ctx.counts.Record("SRC-1", run::PushOutcome::Created);
    EXPECT_EQ(ProgressText(ctx, std::chrono::seconds(5)),
              "pushIssues: 3 pages read, 1 of 4 epics done, 1 created, 0 updated, 0 failed, "
              "0:00:05 elapsed");

    ctx.progress.epicPass = false;
    ctx.progress.total = -1;
    ctx.counts.Record("SRC-2", run::PushOutcome::Updated);
    ctx.counts.Record("SRC-3", run::PushOutcome::Failed, "MIRRANT ERROR - boom");
    // 3723 s is 1 h, 2 min and 3 s, so it prints "1:02:03".
    EXPECT_EQ(ProgressText(ctx, std::chrono::seconds(3723)),
              "pushIssues: 3 pages read, 3 issues done, 1 created, 1 updated, 1 failed, "
              "1:02:03 elapsed");
}

} // namespace
} // namespace quorvex::app
