/*
 * Checks the comments that announce a priority on the target. The body names the priority id in a
 * bracketed "[Change-Priority-To-<id>]" marker, followed by the source key and the priority name,
 * and the service desk variant is public. nextPriorityAnnouncement uses the latest such marker
 * among existing comments to choose between an initial announcement, a change, or nothing. The
 * helpers build a source issue with a chosen priority, and comment lists of either record type
 * from plain bodies.
 */
#include "content/priority_comments.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvex::content {
namespace {

// Fields and Priority are both optional, so each is emplaced before its members are set; the key
// is always SRC-4, which the expected bodies rely on.
jira::Issue sourceWithPriority(std::string id, std::string name) {
    jira::Issue issue;
    issue.Key = "SRC-4";
    issue.Fields.emplace();
    issue.Fields->Priority = jira::Priority{};
    issue.Fields->Priority->ID = std::move(id);
    issue.Fields->Priority->Name = std::move(name);
    return issue;
}

// Creates one default record per body and sets only Body, so the same bodies can be checked as
// jira::Comment and as jira::SDComment.
template <class CommentRecord>
std::vector<CommentRecord> withBodies(const std::vector<std::string>& bodies) {
    std::vector<CommentRecord> comments(bodies.size());
    for (size_t n = 0; n < bodies.size(); ++n) {
        comments[n].Body = bodies[n];
    }
    return comments;
}

// The second argument picks the wording: true gives "initial Priority is", false gives "changed
// Priority to"; both keep the id in the marker and the name in the text.
TEST(PriorityComment, BodiesForFirstAndChangedPriority) {
    const jira::Issue source = sourceWithPriority("2", "High");
    EXPECT_EQ(GenerateChangePriorityComment(source, true).Body,
              "[Change-Priority-To-2] \n SRC-4 initial Priority is High");
    EXPECT_EQ(GenerateChangePriorityComment(source, false).Body,
              "[Change-Priority-To-2] \n SRC-4 changed Priority to High");
    const jira::SDComment request = GenerateJSDChangePriorityComment(source, false);
    EXPECT_EQ(request.Body, "[Change-Priority-To-2] \n SRC-4 changed Priority to High");
    EXPECT_TRUE(request.Public);
}

// With the current id "1": a marker without brackets does not count, so the answer stays Initial.
// The latest of [..-3] and [..-1] names 1, so None. "12" is compared whole against "1", so Change.
// Going back to 1 after a later 3 is Change. A marker quoted inside a copied comment still counts.
TEST(PriorityComment, OnlyTheLatestAnnouncementDecides) {
    struct Case {
        const char* name;
        std::vector<std::string> bodies;
        PriorityAnnouncement want;
    };

    const Case cases[] = {
        {"no comments", {}, PriorityAnnouncement::Initial},
        {"no priority comments",
         {"hello", "Change-Priority-To-1 without bracket"},
         PriorityAnnouncement::Initial},
        {"latest names the current id",
         {"[Change-Priority-To-3] \n x", "[Change-Priority-To-1] \n x", "later chat"},
         PriorityAnnouncement::None},
        {"latest names id 12, current is 1",
         {"[Change-Priority-To-12] \n x"},
         PriorityAnnouncement::Change},
        {"back to a value announced before",
         {"[Change-Priority-To-1] \n x", "[Change-Priority-To-3] \n x"},
         PriorityAnnouncement::Change},
        {"a copy on the target quoting an announcement counts",
         {"commented by a [External-Comment-ID-5] \n\n [Change-Priority-To-1] \n x"},
         PriorityAnnouncement::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both record types must give the same answer for every case.
        EXPECT_EQ(nextPriorityAnnouncement(withBodies<jira::Comment>(c.bodies), "1"), c.want);
        EXPECT_EQ(nextPriorityAnnouncement(withBodies<jira::SDComment>(c.bodies), "1"), c.want);
    }
}

} // namespace
} // namespace quorvex::content
