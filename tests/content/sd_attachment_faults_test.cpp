// Attachments between an issue and its service desk request under faults: whole pushes run
// in-process against two jira-sim service desks with a fake clock, so the ten-second waits
// between attempts are recorded instead of waited for.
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

using std::chrono::seconds;

constexpr const char* kRequestTypeField = "customfield_10050";

// The project of the seed is a service desk (id deskID) with one request type, Help.
Json deskSeed(const std::string& project,
              const std::string& deskID,
              const std::string& typeID,
              std::vector<Json> issues) {
    Json seed = pushtest::MakeSeed({false, project, std::move(issues)});
    seed["fields"].push_back({{"id", kRequestTypeField},
                              {"name", "Customer Request Type"},
                              {"schema",
                               {{"type", "sd-customerrequesttype"},
                                {"custom", "com.atlassian.servicedesk:vp-origin"}}}});
    seed["projects"][0]["projectTypeKey"] = "service_desk";
    seed["serviceDesks"] = {{{"id", deskID},
                             {"project", project},
                             {"requestTypes",
                              {{{"id", typeID},
                                {"name", "Help"},
                                {"issueType", "Task"},
                                {"fields", {"summary", "description", "attachment"}}}}}}};
    return seed;
}

// SRC-1 with report.txt, pushed two-way as a request of the target desk.
InProcessPush deskPush() {
    Json toSeed = deskSeed("TGT", "2", "31", {});
    toSeed["firstId"] = 50000;
    const Json source = pushtest::SeedIssue(
        "Task",
        "Printer",
        {{"key", "SRC-1"},
         {"requestType", "Help"},
         {"attachments", {{{"filename", "report.txt"}, {"content", "quarterly"}}}}});
    return InProcessPush(deskSeed("SRC", "1", "21", {source}), toSeed, [](Json& file) {
        file["pushJQL"] = "project = SRC";
        file["serverFrom"]["syncAttachments"] = "two-way";
        file["serverFrom"]["serviceDesk"] = {{"id", "1"}, {"requestTypes", {{"help", "21"}}}};
        file["serverFrom"]["customFields"]["requestType"] = kRequestTypeField;
        file["serverTo"]["isJiraServiceDesk"] = true;
        file["serverTo"]["serviceDesk"] = {{"id", "2"}, {"requestTypes", {{"help", "31"}}}};
        file["serverTo"]["customFields"]["requestType"] = kRequestTypeField;
    });
}

std::vector<std::string> names(const jirasim::Site& site, const std::string& key) {
    std::vector<std::string> out;
    for (const Json& a : site.Attachments(key)) {
        out.push_back(a["filename"]);
    }
    std::sort(out.begin(), out.end());
    return out;
}

jirasim::Fault withBody(jirasim::Fault f, std::string body) {
    f.body = std::move(body);
    return f;
}

struct RequestFault {
    const char* name;
    // The fault is on the target; it applies to the first run (towards the new request) or
    // to the second (back from the request, after the customer attached screen.png).
    bool secondRun;
    jirasim::Fault fault;
    std::vector<Line> lines;
    bool runFails; // a file left for the next run fails the run it was left by
    size_t waits;  // of ten seconds each
    std::vector<std::string> onRequest;
    std::vector<std::string> onIssue;
};

const std::vector<std::string> kCopyOnRequest = {"[External-Attachment-ID-*] report.txt"};

const RequestFault kRequestFaults[] = {
    {"temporary upload fails twice, then succeeds",
     false,
     MakeFault("POST", "/attachTemporaryFile$", 500, 2),
     {{"Error adding attachments to server: 127.0.0.1. HTTP Status: 500. Err: ", 2},
      {"Retry attempt 2 for attachment related request", 1},
      {"after multiple retries", 0},
      {"Attachment posted successfully to request: ", 1}},
     false,
     2,
     kCopyOnRequest,
     {"report.txt"}},
    {"an upload answer naming no temporary file is retried, then given up",
     false,
     withBody(MakeFault("POST", "/attachTemporaryFile$", 201, 0), R"({"temporaryAttachments":[]})"),
     {{"Failed to process attachment ", 1},
      {"the service desk named no temporary attachment for [External-Attachment-ID-", 1},
      {"1 of 1 attachments not confirmed on ", 1}},
     true,
     2,
     {},
     {"report.txt"}},
    {"portal download fails once, then the file comes back",
     true,
     MakeFault("GET", "/customershim/", 500, 1),
     {{"Error downloading JSD attachments: ", 1},
      {"Retry attempt 1 for attachment related request", 1}},
     false,
     1,
     {"[External-Attachment-ID-*] report.txt", "screen.png"},
     {"[External-Attachment-To-ID-*] screen.png", "report.txt"}},
};

// The names with every id after a marker replaced by "*".
std::vector<std::string> withoutIDs(std::vector<std::string> names) {
    for (std::string& name : names) {
        if (name.starts_with("[External-Attachment-")) {
            const size_t dash = name.rfind('-', name.find(']'));
            name = name.substr(0, dash + 1) + "*" + name.substr(name.find(']'));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SdAttachmentFaults : public ::testing::TestWithParam<RequestFault> {};

TEST_P(SdAttachmentFaults, RetriedAndReportedAndAFileLeftFailsTheRun) {
    const RequestFault& c = GetParam();
    InProcessPush run = deskPush();
    if (!c.secondRun) {
        run.to->AddFault(c.fault);
    }
    log::ScopedCapture first;
    const bool firstFailed = run.Push();
    ASSERT_EQ(run.to->Search("project = TGT").value(), std::vector<std::string>{"TGT-1"});
    std::vector<std::string> messages = first.Messages();
    if (c.secondRun) {
        EXPECT_FALSE(firstFailed);
        ASSERT_TRUE(run.to->AddAttachment("TGT-1", "screen.png", "customer"));
        run.to->AddFault(c.fault);
        log::ScopedCapture second;
        EXPECT_EQ(run.Push(), c.runFails);
        messages = second.Messages();
    } else {
        EXPECT_EQ(firstFailed, c.runFails);
    }
    ExpectLines(messages, c.lines);
    EXPECT_EQ(run.clock.Sleeps(), std::vector<Clock::Duration>(c.waits, seconds(10)));
    EXPECT_EQ(withoutIDs(names(*run.to, "TGT-1")), c.onRequest);
    EXPECT_EQ(withoutIDs(names(*run.from, "SRC-1")), c.onIssue);
}

INSTANTIATE_TEST_SUITE_P(Cases, SdAttachmentFaults, ::testing::ValuesIn(kRequestFaults), CaseName<RequestFault>);

} // namespace
} // namespace quorvex::content
