// Attachment copies by whole pushIssues runs of the real binary against two jira-sim sites:
// names and bytes as they arrive, the description's references, which copies a second run
// makes, and each value of syncAttachments.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::pushtest {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>; // file name, content

// The issue's attachments as (file name, content), sorted.
Files filesOf(const jirasim::Site& site, const std::string& key) {
    Files files;
    for (const Json& a : site.Attachments(key)) {
        const std::string id = a["id"];
        files.emplace_back(a["filename"], site.AttachmentContent(id).value_or("<missing>"));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string
attachmentID(const jirasim::Site& site, const std::string& key, const std::string& filename) {
    for (const Json& a : site.Attachments(key)) {
        if (a["filename"] == filename) {
            return a["id"];
        }
    }
    ADD_FAILURE() << "no attachment " << filename << " on " << key;
    return {};
}

// What copies of the source issue's attachments look like on the other site.
Files copiesOf(const jirasim::Site& site, const std::string& key, std::string_view marker) {
    Files copies;
    for (auto& [name, content] : filesOf(site, key)) {
        copies.emplace_back(
            "[" + std::string(marker) + "-" + attachmentID(site, key, name) + "] " + name, content);
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

Files merged(Files a, const Files& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

size_t uploads(const jirasim::Site& site) {
    return site.Journal("POST", "/attachments").size();
}

size_t downloads(const jirasim::Site& site) {
    return site.Journal("GET", "/secure/attachment/").size();
}

std::string binaryContent() {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes.push_back(static_cast<char>(i * 7 % 256));
    }
    return bytes;
}

struct Flavour {
    const char* name;
    bool fromCloud;
    bool toCloud;
    bool chunkedDownloads; // the source announces no length
};

class OneWayAttachments : public ::testing::TestWithParam<Flavour> {};

TEST_P(OneWayAttachments, ArriveByteExactUnderMarkedNamesAndOnlyMissingOnesTravelLater) {
    const Flavour flavour = GetParam();
    const Json files = {{{"filename", "quote\"d.txt"}, {"content", "double quote"}},
                        {{"filename", "back\\slash.bin"}, {"content", binaryContent()}},
                        {{"filename", "blank name.png"}, {"content", "\x89PNG\r\n"}},
                        {{"filename", "Grüße Ærø Привет.txt"}, {"content", "non-ASCII name"}},
                        {{"filename", "empty.txt"}, {"content", ""}}};
    const std::vector<Json> issues = {
        SeedIssue("Task",
                  "Fix login",
                  {{"key", "SRC-1"},
                   {"description", "see !blank name.png|thumbnail! and !empty.txt!"},
                   {"attachments", files}}),
        SeedIssue("Task", "No files", {{"key", "SRC-2"}})};
    const Json sourcePatch =
        flavour.chunkedDownloads ? Json{{"attachmentDownloads", "chunked"}} : Json::object();
    PushRun run(flavour.fromCloud, issues, flavour.toCloud, {}, sourcePatch, {{"firstId", 50000}});
    ASSERT_TRUE(run.from && run.to);
    run.config["serverFrom"]["syncAttachments"] = "one-way";
    jirasim::Site& from = *run.from;
    jirasim::Site& to = *run.to;

    const testing::RunResult first = run.Push();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const auto target = KeysWithSummary(to, "TGT", "Fix login (SRC-1)");
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(filesOf(to, target[0]), copiesOf(from, "SRC-1", "External-Attachment-ID"));
    const std::string picture = attachmentID(from, "SRC-1", "blank name.png");
    const std::string empty = attachmentID(from, "SRC-1", "empty.txt");
    EXPECT_EQ(Field(to, target[0], "description"),
              "see ![External-Attachment-ID-" + picture
                  + "] blank name.png|thumbnail! and ![External-Attachment-ID-" + empty
                  + "] empty.txt|!")
        << "the references name the copies as they are called on the target";
    EXPECT_EQ(downloads(from), 5u) << "one download per attachment";
    EXPECT_EQ(uploads(to), 5u) << "one upload per attachment";
    EXPECT_EQ(LogLines(first, "Initial attachment sync for new issue").size(), 1u);
    EXPECT_EQ(LogLines(first, "Attachment ID: " + empty + ", Filename: empty.txt").size(), 1u);
    EXPECT_EQ(LogLines(first, "Attachment size: -0.00 MB").size(),
              flavour.chunkedDownloads ? 5u : 0u);

    from.ClearJournal();
    to.ClearJournal();
    const testing::RunResult second = run.Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(downloads(from) + uploads(to), 0u) << "a second run copies nothing";
    EXPECT_EQ(filesOf(to, target[0]).size(), 5u);
    EXPECT_TRUE(LogLines(second, "new attachments to be inserted").empty());

    const std::string late = from.AddAttachment("SRC-1", "late.txt", "added later").value();
    from.ClearJournal();
    const testing::RunResult third = run.Push();
    ASSERT_EQ(third.status, 0) << third.out << third.err;
    EXPECT_EQ(LogLines(third, "1 new attachments to be inserted").size(), 1u);
    EXPECT_EQ(downloads(from), 1u);
    EXPECT_EQ(filesOf(to, target[0]), copiesOf(from, "SRC-1", "External-Attachment-ID"));
}

INSTANTIATE_TEST_SUITE_P(Flavours,
                         OneWayAttachments,
                         ::testing::Values(Flavour{"ServerToCloud", false, true, false},
                                           Flavour{"ChunkedCloudToServer", true, false, true}),
                         [](const ::testing::TestParamInfo<Flavour>& f) { return f.param.name; });

// A source issue with one file whose target already exists with a file of its own; the
// target's ids start elsewhere, so an id taken from the wrong site finds nothing.
PushRun existingPair() {
    return PushRun(false,
                   {SeedIssue("Task",
                              "Fix login",
                              {{"key", "SRC-1"},
                               {"attachments", {{{"filename", "src.txt"}, {"content", "S"}}}}})},
                   false,
                   {SeedIssue("Task",
                              "Fix login (SRC-1)",
                              {{"key", "TGT-1"},
                               {"attachments", {{{"filename", "tgt.txt"}, {"content", "T"}}}}})},
                   Json::object(),
                   {{"firstId", 50000}});
}

TEST(Attachments, EachSyncSettingCopiesItsDirections) {
    struct Case {
        Json setting;
        bool toTarget;
        bool backToSource;
    };

    const Case cases[] = {
        {"disabled", false, false},
        {"one-way", true, false},
        {false, true, false},
        {nullptr, true, false},
        {"sideways", true, false},
        {"two-way", true, true},
        {true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.dump());
        PushRun run = existingPair();
        ASSERT_TRUE(run.from && run.to);
        const Files source = filesOf(*run.from, "SRC-1");
        const Files target = filesOf(*run.to, "TGT-1");
        const Files copies = copiesOf(*run.from, "SRC-1", "External-Attachment-ID");
        const Files copiesBack = copiesOf(*run.to, "TGT-1", "External-Attachment-To-ID");
        run.config["serverFrom"]["syncAttachments"] = c.setting;
        const testing::RunResult result = run.Push();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(filesOf(*run.to, "TGT-1"), c.toTarget ? merged(target, copies) : target);
        EXPECT_EQ(filesOf(*run.from, "SRC-1"),
                  c.backToSource ? merged(source, copiesBack) : source);
    }
}

TEST(Attachments, DisabledCopiesNothingToANewTarget) {
    PushRun run(false,
                {SeedIssue("Task",
                           "Fix login",
                           {{"key", "SRC-1"},
                            {"attachments", {{{"filename", "src.txt"}, {"content", "S"}}}}})});
    ASSERT_TRUE(run.from && run.to);
    const testing::RunResult result = run.Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto target = KeysWithSummary(*run.to, "TGT", "Fix login (SRC-1)");
    ASSERT_EQ(target.size(), 1u);
    EXPECT_TRUE(run.to->Attachments(target[0]).empty());
    EXPECT_TRUE(run.from->Journal("GET", "/secure/attachment/").empty());
}

TEST(Attachments, TwoWayCopiesBackFirstAndNeverCopiesACopy) {
    PushRun run = existingPair();
    ASSERT_TRUE(run.from && run.to);
    run.config["serverFrom"]["syncAttachments"] = "two-way";
    const std::string sourceID = attachmentID(*run.from, "SRC-1", "src.txt");
    const std::string targetID = attachmentID(*run.to, "TGT-1", "tgt.txt");

    const testing::RunResult first = run.Push();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::vector<std::string> messages = first.Messages();
    const auto back = std::find(
        messages.begin(), messages.end(), "Attachment ID: " + targetID + ", Filename: tgt.txt");
    const auto forth = std::find(
        messages.begin(), messages.end(), "Attachment ID: " + sourceID + ", Filename: src.txt");
    ASSERT_NE(back, messages.end());
    ASSERT_NE(forth, messages.end());
    EXPECT_LT(back, forth) << "the copies back to the source are made first";
    EXPECT_EQ(
        filesOf(*run.from, "SRC-1"),
        Files({{"[External-Attachment-To-ID-" + targetID + "] tgt.txt", "T"}, {"src.txt", "S"}}));
    EXPECT_EQ(
        filesOf(*run.to, "TGT-1"),
        Files({{"[External-Attachment-ID-" + sourceID + "] src.txt", "S"}, {"tgt.txt", "T"}}));

    run.from->ClearJournal();
    run.to->ClearJournal();
    const testing::RunResult second = run.Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(uploads(*run.from) + uploads(*run.to), 0u) << "copies are never copied back";
    EXPECT_EQ(downloads(*run.from) + downloads(*run.to), 0u);
    EXPECT_EQ(run.from->Attachments("SRC-1").size(), 2u);
    EXPECT_EQ(run.to->Attachments("TGT-1").size(), 2u);
}

} // namespace
} // namespace quorvex::pushtest
