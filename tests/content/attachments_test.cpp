// The pieces of the attachment copy that need no site: copy names and markers, the retry
// loop on a fake clock, and the error messages of a failed upload.
#include "content/attachments.hpp"
#include "core/clock.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvex::content {
namespace {

using std::chrono::seconds;

// A copy's name is the source id in a bracketed marker, a space, then the original name. A match
// needs that whole bracketed marker anywhere in the name. Ids 123 and 112 fail against 12 because
// the brackets no longer enclose just 12, and a marker without brackets fails. Text before the
// bracket is allowed.
TEST(AttachmentMarkers, NameAndMarkerMatchOnlyTheExactId) {
    EXPECT_EQ(AttachmentCopyName(kAttachmentMarker, "10500", "report.pdf"),
              "[External-Attachment-ID-10500] report.pdf");

    struct Case {
        const char* filename;
        std::string_view marker;
        const char* id;
        bool want;
    };

    const Case cases[] = {
        {"[External-Attachment-ID-12] a.txt", kAttachmentMarker, "12", true},
        {"[External-Attachment-ID-123] a.txt", kAttachmentMarker, "12", false},
        {"[External-Attachment-ID-112] a.txt", kAttachmentMarker, "12", false},
        {"[External-Attachment-To-ID-12] a.txt", kAttachmentMarker, "12", false},
        {"[External-Attachment-To-ID-12] a.txt", kAttachmentToMarker, "12", true},
        {"External-Attachment-ID-12 a.txt", kAttachmentMarker, "12", false},
        {"notes [External-Attachment-ID-12] a.txt", kAttachmentMarker, "12", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(HasAttachmentMarker(c.filename, c.marker, c.id), c.want);
    }
}

TEST(RetryAttachmentSync, WaitsTenSecondsBeforeEveryAttemptButTheFirst) {
    struct Case {
        int maxAttempts;
        int failures; // attempts that fail before one succeeds
        int wantCalls;
        bool wantOK;
    };

    // With 3 attempts and 2 failures, calls 1 and 2 fail and call 3 succeeds: three calls, two
    // waits, two warnings. With 5 failures all 3 attempts fail, and the last attempt's error,
    // "failure 3", is returned.
    const Case cases[] = {{3, 0, 1, true}, {3, 2, 3, true}, {3, 5, 3, false}, {10, 9, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.maxAttempts << " attempts, " << c.failures << " failures");
        FakeClock clock;
        log::ScopedCapture capture;
        int calls = 0;
        Status result = retryAttachmentSync(
            c.maxAttempts,
            [&]() -> Status {
                ++calls;
                return calls > c.failures ? Status{} : Fail("failure " + std::to_string(calls));
            },
            clock);
        EXPECT_EQ(calls, c.wantCalls);
        EXPECT_EQ(result.has_value(), c.wantOK);
        if (!c.wantOK) {
            EXPECT_EQ(result.error().text(), "failure " + std::to_string(c.maxAttempts));
        }
        // No wait comes before the first call; each later call is preceded by one ten-second sleep
        // on the fake clock.
        EXPECT_EQ(clock.Sleeps(),
                  std::vector<Clock::Duration>(static_cast<size_t>(calls - 1), seconds(10)));
        const auto entries = capture.Entries();
        // Each retry logs exactly one warning, numbered from 1, and nothing else is logged.
        ASSERT_EQ(entries.size(), static_cast<size_t>(calls - 1));
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i]["level"], "warning");
            EXPECT_EQ(entries[i]["msg"],
                      "Retry attempt " + std::to_string(i + 1) + " for attachment related request");
        }
    }
}

TEST(HandleUploadResponse, RefusesAMissingContext) {
    FakeClock clock;
    log::ScopedCapture capture;
    // A null upload context fails at once and logs one error line, whose text differs from the
    // returned error.
    Status handled = handleUploadResponse(nullptr, clock);
    ASSERT_FALSE(handled.has_value());
    EXPECT_EQ(handled.error().text(), "attachmentUploadCtx cannot be nil");
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["level"], "error");
    EXPECT_EQ(entries[0]["msg"], "attachmentUploadCtx is nil");
}

TEST(LogAttachmentError, OneMessagePerKindOfFailure) {
    struct Case {
        int status; // 0: no answer
        const char* want;
    };

    // A missing answer gives the time-out message with the size. A 404 gets the settings hint
    // instead of the error text, while 504 gets the error text.
    const Case cases[] = {
        {0,
         "Timeout error when adding attachments to server: jira.example.com. Err: upload broke. "
         "Trying to upload attachment with size: -0.00 MB. Please check the attachments "
         "configuration. jira.example.com/secure/admin/ViewAttachmentSettings.jspa"},
        {404,
         "Error adding attachments to server: jira.example.com. HTTP Status: 404. Note that Jira "
         "also outputs a 404 when the attachment size exceeds the configuration. Please check "
         "the attachments configuration. "
         "jira.example.com/secure/admin/ViewAttachmentSettings.jspa"},
        {504,
         "Error adding attachments to server: jira.example.com. HTTP Status: 504. Err: upload "
         "broke."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        jira::Response answer;
        answer.StatusCode = c.status;
        log::ScopedCapture capture;
        // Status 0 passes no response, which selects the time-out message. The size -1/1048576 MB
        // is about -0.00000095 and prints to two decimals as "-0.00".
        logAttachmentError(c.status == 0 ? nullptr : &answer,
                           quorvex::Error("upload broke"),
                           "jira.example.com",
                           -1.0 / 1048576.0);
        const auto entries = capture.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["level"], "error");
        EXPECT_EQ(entries[0]["msg"], c.want);
    }
}

} // namespace
} // namespace quorvex::content
