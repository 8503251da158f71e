/*
 * Checks how comment text refers to attachments. mergeTextAndAttachment rewrites each
 * "!name|thumbnail!" reference to the filename of the issue's last attachment that holds that
 * name. convertJSDComments turns service desk comments into plain comments and applies that
 * rewrite only when attachment sync is switched on. The lookup callback records every issue id it
 * is asked for, so the test can see when, and how often, the issue holding the attachments is
 * fetched.
 */
#include "config/config.hpp"
#include "content/sd_comment_sync.hpp"
#include "core/clock.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::content {
namespace {

// Ids are given as 1, 2, 3… in list order, so the last name in the list is the latest attachment;
// the "last attachment holding the name wins" case depends on this order.
jira::Issue withAttachments(const std::vector<std::string>& names) {
    jira::Issue issue;
    issue.Key = "SRC-1";
    issue.Fields.emplace();
    for (size_t n = 0; n < names.size(); ++n) {
        jira::Attachment a;
        a.ID = std::to_string(n + 1);
        a.Filename = names[n];
        issue.Fields->Attachments.push_back(a);
    }
    return issue;
}

// photo.png appears both bare and behind a marker; the expected text shows that the later, marked
// attachment is chosen.
TEST(MergeTextAndAttachment, PointsThumbnailsAtTheIssuesFileNames) {
    const jira::Issue issue = withAttachments({"photo.png",
                                               "[External-Attachment-To-ID-55] photo.png",
                                               "[External-Attachment-To-ID-56] chart.png"});

    struct Case {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"last attachment holding the name wins",
         "see !photo.png|thumbnail!",
         "see ![External-Attachment-To-ID-55] photo.png|thumbnail!"},
        {"no attachment holds the name", "!other.png|thumbnail!", "!other.png|thumbnail!"},
        {"references on separate lines",
         "!photo.png|thumbnail!\n!chart.png|thumbnail!",
         "![External-Attachment-To-ID-55] photo.png|thumbnail!\n"
         "![External-Attachment-To-ID-56] chart.png|thumbnail!"},
        {"two references on one line keep the text between them",
         "before !photo.png|thumbnail! between !chart.png|thumbnail! after",
         "before ![External-Attachment-To-ID-55] photo.png|thumbnail! between "
         "![External-Attachment-To-ID-56] chart.png|thumbnail! after"},
        {"the same reference twice",
         "!chart.png|thumbnail! !chart.png|thumbnail!",
         "![External-Attachment-To-ID-56] chart.png|thumbnail! "
         "![External-Attachment-To-ID-56] chart.png|thumbnail!"},
        {"an exclamation before the reference",
         "Wow! !chart.png|thumbnail!",
         "Wow! ![External-Attachment-To-ID-56] chart.png|thumbnail!"},
        {"not a thumbnail",
         "!photo.png! and !photo.png|width=30!",
         "!photo.png! and !photo.png|width=30!"},
    };

    // Only references ending in "|thumbnail!" are rewritten; a bare "!name!" or one with other
    // parameters stays as written, and an exclamation mark in ordinary text is not taken as the
    // start of a reference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mergeTextAndAttachment(c.text, issue), c.want);
    }
}

TEST(ConvertJSDComments, MatchesThumbnailsOnlyWhenAttachmentsAreSwitchedOn) {
    auto client = jira::NewClient(nullptr, "http://127.0.0.1:9/");
    ASSERT_TRUE(client);
    config::Config conf;
    config::Settings settings;
    run::PushContext ctx(conf, settings, SystemClock());

    jira::SDComment comment;
    comment.ID = "77";
    comment.Body = "!photo.png|thumbnail!";
    comment.Author = jira::Author{"carol"};
    comment.Created = jira::Created{"2024-03-05T14:07:09.123+0100"};
    // This body has no image reference, so it must come through unchanged whatever the setting.
    const jira::SDComment plain{"78", "no image", true, std::nullopt, std::nullopt};

    // An absent value, false and "disabled" count as switched off; true and "one-way" count as on.
    struct Case {
        const char* name;
        Json syncAttachments;
        bool matched;
    } cases[] = {
        {"absent", nullptr, false},
        {"false", false, false},
        {"disabled", "disabled", false},
        {"true", true, true},
        {"one-way", "one-way", true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conf.serverFrom.syncAttachments = c.syncAttachments;
        std::vector<std::string> lookedUp;
        // Both sites use the same client; the third member returns an issue with one marked
        // photo.png and notes each id it was asked for.
        const CommentSites sites{**client, **client, [&](std::string_view id) {
                                     lookedUp.emplace_back(id);
                                     return withAttachments(
                                         {"[External-Attachment-To-ID-55] photo.png"});
                                 }};
        log::ScopedCapture capture;
        // The same image comment is passed twice, yet the lookup list holds "10001" only once when
        // matching is on. The issue is therefore fetched once per conversion, not once per
        // comment, and never when matching is off.
        const auto converted = convertJSDComments(ctx, sites, {comment, comment, plain}, "10001");
        ASSERT_EQ(converted.size(), 3U);
        EXPECT_EQ(converted[0].ID, "77");
        EXPECT_EQ(converted[0].Author.Name, "carol");
        EXPECT_EQ(converted[0].Created, "2024-03-05T14:07:09.123+0100");
        // The converted comment carries its creation time as its update time.
        EXPECT_EQ(converted[0].Updated, converted[0].Created);
        EXPECT_EQ(converted[1].Body,
                  c.matched ? "![External-Attachment-To-ID-55] photo.png|thumbnail!"
                            : "!photo.png|thumbnail!");
        EXPECT_EQ(converted[2].Body, "no image");
        EXPECT_EQ(lookedUp,
                  c.matched ? std::vector<std::string>{"10001"} : std::vector<std::string>{});
    }
}

} // namespace
} // namespace quorvex::content
