/*
 * Checks the rewriting of attachment references written as !name! or !name|parameters! in issue
 * text. Direction 0 gives mapped names the ID prefix and direction 1 the To-ID prefix. An existing
 * prefix of either kind is removed first, and names missing from the map get no prefix.
 * BuildAttachmentMap builds the name-to-id map, and MarkupUpdater applies it to an issue's
 * description and comments.
 */
#include "content/markup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::content {
namespace {

struct MarkupCase {
    const char* name;
    // 0 prefixes copies going toward the target, 1 copies going back to the source.
    int direction;
    std::string text;
    std::string want;
};

TEST(UpdateTextMarkup, RewritesReferencesForTheDirection) {
    const AttachmentMap photoMap{{"photo.png", "10"}, {"x.png", "3"}, {"a b.png", "4"}};
    // Marks pair left to right, so in "Hello! !x.png!" the first two enclose a blank name and the
    // last is left unpaired. A bar is added after the name whenever a prefix is written or
    // removed. An unmapped name with no prefix stays as it was.
    const std::vector<MarkupCase> cases = {
        {"thumbnail parameters kept",
         0,
         "see !photo.png|thumbnail! ok",
         "see ![External-Attachment-ID-10] photo.png|thumbnail! ok"},
        {"bar added without parameters",
         0,
         "!photo.png!",
         "![External-Attachment-ID-10] photo.png|!"},
        {"prefix of the other direction dropped",
         0,
         "![External-Attachment-To-ID-7]logo.png!",
         "!logo.png|!"},
        {"copied-from prefix dropped on the way back",
         1,
         "![External-Attachment-ID-10] photo.png|width=300!",
         "!photo.png|width=300!"},
        {"back towards the source",
         1,
         "!photo.png!",
         "![External-Attachment-To-ID-10] photo.png|!"},
        {"name missing from the map", 0, "!missing.png!", "!missing.png!"},
        {"no exclamation mark", 0, "plain text (photo.png)", "plain text (photo.png)"},
        {"punctuation pairs first",
         0,
         "Great! See! !x.png!",
         "Great! See! ![External-Attachment-ID-3] x.png|!"},
        {"blank name swallows the next mark", 0, "Hello! !x.png!", "Hello! !x.png!"},
        {"case matters", 0, "!PHOTO.png!", "!PHOTO.png!"},
        {"name with a space", 0, "!a b.png!", "![External-Attachment-ID-4] a b.png|!"},
        {"prefix without brackets",
         0,
         "!External-Attachment-ID-5 photo.png!",
         "![External-Attachment-ID-10] photo.png|!"},
        {"same-direction prefix replaced",
         0,
         "![External-Attachment-ID-99] photo.png|x!",
         "![External-Attachment-ID-10] photo.png|x!"},
        {"two references",
         0,
         "!photo.png! and !x.png|y!",
         "![External-Attachment-ID-10] photo.png|! and ![External-Attachment-ID-3] x.png|y!"},
        {"reference across a line break", 0, "!a\nb.png!", "!a\nb.png!"},
        {"unpaired mark", 0, "end!", "end!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateTextMarkup(c.text, photoMap, c.direction), c.want);
    }
}

TEST(UpdateTextMarkup, EmptyMapLeavesUnprefixedReferences) {
    EXPECT_EQ(updateTextMarkup("!photo.png|thumbnail!", {}, 0), "!photo.png|thumbnail!");
    EXPECT_EQ(updateTextMarkup("![External-Attachment-ID-1] a.png!", {}, 1), "!a.png|!");
}

// A line break does not stop the rewrite by itself; the reference is left alone only when the name
// with the break is not in the map.
TEST(UpdateTextMarkup, LineBreakInsideNameIsLookedUp) {
    EXPECT_EQ(updateTextMarkup("!a\nb.png!", {{"a\nb.png", "8"}}, 0),
              "![External-Attachment-ID-8] a\nb.png|!");
}

struct FakeAttachment {
    std::string Filename;
    std::string ID;
};

// The map is keyed by file name, so a later item replaces an earlier one with the same name.
// FakeAttachment shows that items need only Filename and ID members.
TEST(BuildAttachmentMap, LaterAttachmentWithSameNameWins) {
    const std::vector<FakeAttachment> list = {{"a.png", "1"}, {"b.png", "2"}, {"a.png", "3"}};
    const AttachmentMap want{{"a.png", "3"}, {"b.png", "2"}};
    EXPECT_EQ(BuildAttachmentMap(list), want);
}

// The updater reads the description through the given pointer, so the fields must outlive it.
// kSyncToSource writes the To-ID prefix.
TEST(MarkupUpdater, RewritesDescriptionAndComments) {
    jira::IssueFields fields;
    fields.Description = "shot: !photo.png|thumbnail!";
    MarkupUpdater updater(&fields, {{"photo.png", "10"}}, kSyncToSource);
    EXPECT_EQ(updater.UpdateDescriptionMarkup(),
              "shot: ![External-Attachment-To-ID-10] photo.png|thumbnail!");
    EXPECT_EQ(updater.UpdateCommentMarkup("!photo.png!"),
              "![External-Attachment-To-ID-10] photo.png|!");
}

} // namespace
} // namespace quorvex::content
