// Attachment copies under faults: whole pushes run in-process against two jira-sim sites with
// a fake clock, so the ten-second waits between attempts and checks are recorded instead of
// waited for.
#include "support/in_process_push.hpp"
#include "log/logger.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace quorvex::content {
namespace {

using inprocess::CaseName;
using inprocess::ExpectLines;
using inprocess::InProcessPush;
using inprocess::Line;
using inprocess::MakeFault;

using pushtest::SeedIssue;
using std::chrono::seconds;

// Source issues SRC-1 (report.txt) and SRC-2 (ok.txt), created in that order, so their new
// targets are TGT-1 and TGT-2.
std::vector<Json> sourceIssues() {
    // Each source issue is a Task holding one attachment whose content is the given text; the
    // created time sets the order in which targets are made.
    auto withFile = [](const char* key, const char* created, const char* name, const char* text) {
        return SeedIssue("Task",
                         std::string("Issue ") + key,
                         {{"key", key},
                          {"created", created},
                          {"attachments", {{{"filename", name}, {"content", text}}}}});
    };
    return {withFile("SRC-1", "2024-01-01T10:00:00.000+0000", "report.txt", "quarterly report"),
            withFile("SRC-2", "2024-01-02T10:00:00.000+0000", "ok.txt", "ok")};
}

// The push of sourceIssues() into a target with the seed patch, one way.
InProcessPush onePush(bool targetCloud, const Json& targetSeedPatch) {
    // The target starts with no issues. merge_patch then adds or overrides seed keys, and the
    // empty object used by most cases leaves the seed as it is.
    Json toSeed = pushtest::MakeSeed({targetCloud, "TGT", {}});
    toSeed.merge_patch(targetSeedPatch);
    // The source is always a non-Cloud site with key prefix SRC, and the config hook turns on
    // one-way attachment sync.
    return InProcessPush(pushtest::MakeSeed({false, "SRC", sourceIssues()}), toSeed, [](Json& c) {
        c["serverFrom"]["syncAttachments"] = "one-way";
    });
}

// Reads of the receiving issue made by the upload check.
size_t uploadChecks(const jirasim::Site& site, const std::string& key) {
    // Only reads whose query asks for expand=attachments count, so other reads of the same issue
    // stay out of the check count.
    const auto reads = site.Journal("GET", "/issue/" + key);
    return static_cast<size_t>(std::count_if(reads.begin(), reads.end(), [](const auto& e) {
        return e.query.find("expand=attachments") != std::string::npos;
    }));
}

// One fault scenario and what the whole push must show afterwards.
struct Case {
    const char* name;
    bool targetCloud;
    bool faultOnSource; // else on the target
    // A default Fault has an empty pathPattern and is not installed.
    jirasim::Fault fault;
    Json targetSeedPatch;
    // Message fragments with the number of times each is expected, checked by ExpectLines; 0 marks
    // a message that must not appear.
    std::vector<Line> lines;
    size_t waits; // of ten seconds each
    // POSTs to TGT-1's attachment endpoint, failed ones included.
    size_t uploadsToTGT1;
    size_t checksOfTGT1;
    bool reportCopied; // report.txt arrives on TGT-1 (once)
    bool runFails;     // the run's error flag: a file was left for the next run
};

// The request gets no HTTP answer at all because the connection closes, so the uploader sees a
// time-out rather than a status. The size line shows 0.00 MB because the 16-byte report is far
// below a hundredth of a megabyte.
jirasim::Fault dropped(const std::string& method, const std::string& path) {
    jirasim::Fault f = MakeFault(method, path, 0, 1);
    f.dropConnection = true;
    return f;
}

// The site stores the file first and only then answers 504. On Cloud the check finds the file and
// the copy counts as done. On Server there is no check and no second send, so the file arrives
// once but the run still fails as unconfirmed.
jirasim::Fault storedThen504() {
    jirasim::Fault f = MakeFault("POST", "/issue/TGT-1/attachments$", 504, 1);
    f.afterHandling = true;
    return f;
}

// Reported once the Cloud check has read TGT-1 ten times without finding the file: one upload, ten
// checks with nine ten-second waits between them, then the file is left for the next run.
const std::string kNotFound = "Attachment not found. It was not successfully uploaded";
// The sites run locally, so the server name in messages is 127.0.0.1. In the size-limit case the
// 16-byte report exceeds the limit of 10, is sent three times with two waits, and is given up,
// while the 2-byte ok.txt still reaches TGT-2.
const std::string kSettingsHint =
    "Error adding attachments to server: 127.0.0.1. HTTP Status: 404. Note that Jira also outputs "
    "a 404 when the attachment size exceeds the configuration. Please check the attachments "
    "configuration. 127.0.0.1/secure/admin/ViewAttachmentSettings.jspa";

// In the first case two downloads from the source fail with 500. Each is followed by a ten-second
// wait and a logged retry, and the third download succeeds, so TGT-1 gets one upload.
const Case kCases[] = {
    {"download fails twice, then succeeds",
     false,
     true,
     MakeFault("GET", "/secure/attachment/", 500, 2),
     Json::object(),
     {{"Error downloading attachment: ", 2},
      {"Retry attempt 1 for attachment related request", 1},
      {"Retry attempt 2 for attachment related request", 1},
      {"after multiple retries", 0}},
     2,
     1,
     0,
     true,
     false},
    {"Cloud 504 after storing the file counts as success after the check",
     true,
     false,
     storedThen504(),
     Json::object(),
     {{"Encountered a known 504 issue when uploading a large attachment on cloud. Checking if "
       "the attachment: (report.txt) was uploaded.",
       1},
      {"Attachment was found on the issue. It was successfully uploaded. Filename: "
       "[External-Attachment-ID-",
       1},
      {"Error adding attachments", 0},
      {"Retry attempt", 0}},
     0,
     1,
     1,
     true,
     false},
    {"Cloud 504 without the file: ten checks, then left for the next run",
     true,
     false,
     MakeFault("POST", "/issue/TGT-1/attachments$", 504, 1),
     Json::object(),
     {{"Retry attempt 9 for attachment related request", 1},
      {"Error adding attachments to server: 127.0.0.1. HTTP Status: 504. Err: " + kNotFound + ".",
       1},
      {"is not sent again, as the site may have stored it", 1}},
     9,
     1,
     10,
     false,
     true},
    {"Server 504 after storing the file: not sent again, so no second copy",
     false,
     false,
     storedThen504(),
     Json::object(),
     {{"Error adding attachments to server: 127.0.0.1. HTTP Status: 504. Err: ", 1},
      {"Encountered a known 504", 0},
      {"1 of 1 attachments not confirmed on TGT-1; the next run copies what is missing", 1}},
     0,
     1,
     0,
     true,
     true},
    {"an upload without any answer is a time-out, not sent again",
     false,
     false,
     dropped("POST", "/issue/TGT-1/attachments$"),
     Json::object(),
     {{"Timeout error when adding attachments to server: 127.0.0.1. Err: ", 1},
      {"Trying to upload attachment with size: 0.00 MB. Please check the attachments "
       "configuration. 127.0.0.1/secure/admin/ViewAttachmentSettings.jspa",
       1},
      {"Retry attempt", 0}},
     0,
     1,
     0,
     false,
     true},
    {"503 with Retry-After was not acted on: tried again",
     false,
     false,
     [] {
         jirasim::Fault f = MakeFault("POST", "/issue/TGT-1/attachments$", 503, 1);
         // The five-second Retry-After is not used: the one retry waits the usual ten seconds,
         // giving two uploads.
         f.retryAfter = 5;
         return f;
     }(),
     Json::object(),
     {{"Retry attempt 1 for attachment related request", 1}},
     1,
     2,
     0,
     true,
     false},
    {"404 for a file beyond the size limit points to the settings, the run goes on",
     false,
     false,
     {},
     {{"attachmentSizeLimit", 10}},
     {{kSettingsHint, 3}, {"Failed to process attachment ", 1}},
     2,
     3,
     0,
     false,
     true},
};

class AttachmentFaults : public ::testing::TestWithParam<Case> {};

TEST_P(AttachmentFaults, RetryAndCheckAsTheFaultCalls) {
    const Case& c = GetParam();
    InProcessPush run = onePush(c.targetCloud, c.targetSeedPatch);
    if (!c.fault.pathPattern.empty()) {
        (c.faultOnSource ? run.from : run.to)->AddFault(c.fault);
    }
    log::ScopedCapture capture;
    EXPECT_EQ(run.Push(), c.runFails) << "a file left for the next run fails the run";
    const std::vector<std::string> messages = capture.Messages();
    ExpectLines(messages, c.lines);
    // Every recorded sleep must be exactly ten seconds, and their number must equal waits.
    EXPECT_EQ(run.clock.Sleeps(), std::vector<Clock::Duration>(c.waits, seconds(10)));
    EXPECT_EQ(run.to->Journal("POST", "/issue/TGT-1/attachments").size(), c.uploadsToTGT1);
    EXPECT_EQ(uploadChecks(*run.to, "TGT-1"), c.checksOfTGT1);

    // The source attachment id is read so that the expected copy name on TGT-1 can be built from
    // it.
    const std::string reportID = run.from->Attachments("SRC-1").at(0)["id"];
    const auto onTarget = run.to->Attachments("TGT-1");
    // ASSERT stops the test before onTarget[0] is read when no copy is expected.
    ASSERT_EQ(onTarget.size(), c.reportCopied ? 1u : 0u);
    if (c.reportCopied) {
        EXPECT_EQ(onTarget[0]["filename"], "[External-Attachment-ID-" + reportID + "] report.txt");
        EXPECT_EQ(run.to->AttachmentContent(onTarget[0]["id"].get<std::string>()),
                  "quarterly report");
    }
    ASSERT_EQ(run.to->Attachments("TGT-2").size(), 1u) << "the next issue's file still arrives";
}

// CaseName<Case> names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, AttachmentFaults, ::testing::ValuesIn(kCases), CaseName<Case>);

} // namespace
} // namespace quorvex::content
