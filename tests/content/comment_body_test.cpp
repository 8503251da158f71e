/*
 * Checks how a copied comment's body is built and read back. createCommentBody writes a header
 * with the author, the short created time, a marker holding the comment id, and "Last Update -  "
 * with the long update time. Two line breaks and the original text follow. commentStamp recovers
 * that update time from a body. The marker word depends on the receiving side, and GenerateComment
 * combines the header with attachment markup rewriting.
 */
#include "content/comment_body.hpp"
#include "content/markup.hpp"

#include <gtest/gtest.h>

namespace quorvex::content {
namespace {

// Only these fields are set; the rest keep their defaults.
jira::Comment comment(std::string id,
                      std::string author,
                      std::string created,
                      std::string updated,
                      std::string body) {
    jira::Comment c;
    c.ID = std::move(id);
    c.Author.Name = std::move(author);
    c.Created = std::move(created);
    c.Updated = std::move(updated);
    c.Body = std::move(body);
    return c;
}

// Times keep the offset they were written in: 14:07:09.123+0100 prints as 2:07 PM and 2:07:09 PM,
// not converted to UTC. 00:05 prints as 12:05 AM, and 12:30:59.5 as 12:30:59 PM with the fraction
// dropped. Text that does not parse as a time prints as 01/Jan/01 12:00 AM.
TEST(CommentBody, HeaderPrintsTimesInTheOffsetTheyWereReadWith) {
    struct Case {
        const char* name;
        jira::Comment comment;
        ReceivingSide side;
        const char* want;
    };

    const Case cases[] = {
        {"afternoon, one hour east",
         comment("10234",
                 "alice",
                 "2024-03-05T14:07:09.123+0100",
                 "2024-03-05T14:07:09.123+0100",
                 "Looks good"),
         ReceivingSide::TO,
         "commented by alice - 05/Mar/24 2:07 PM [External-Comment-ID-10234] Last Update -  "
         "05/Mar/24 2:07:09 PM \n\n Looks good"},
        {"midnight and noon, west of UTC, back to the source",
         comment("7", "bob", "2023-12-31T00:05:00-0800", "2024-01-01T12:30:59.5-0800", "x"),
         ReceivingSide::FROM,
         "commented by bob - 31/Dec/23 12:05 AM [External-Comment-To-ID-7] Last Update -  "
         "01/Jan/24 12:30:59 PM \n\n x"},
        {"unreadable times print the zero time",
         comment("8", "", "", "yesterday", "y"),
         ReceivingSide::TO,
         "commented by  - 01/Jan/01 12:00 AM [External-Comment-ID-8] Last Update -  01/Jan/01 "
         "12:00:00 AM \n\n y"},
        {"non-ASCII author and text byte for byte",
         comment("9",
                 "zoë.łukasz",
                 "2024-03-05T09:00:00.000+0000",
                 "2024-03-05T09:00:00.000+0000",
                 "Grüße 👋\nзавтра"),
         ReceivingSide::TO,
         "commented by zoë.łukasz - 05/Mar/24 9:00 AM [External-Comment-ID-9] Last Update -  "
         "05/Mar/24 9:00:00 AM \n\n Grüße 👋\nзавтра"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(createCommentBody(c.comment, copyMarkerWord(c.side)), c.want);
    }
}

// The long time is 20 characters for a one-digit hour, as in 05/Mar/24 9:00:00 AM, and 21 for a
// two-digit one, as in 05/Mar/24 11:59:59 PM. The read-back has to give the exact stamp for both
// lengths.
TEST(CommentBody, StampReadBackEqualsTheLongFormOfTheUpdateTime) {
    // 20- and 21-character stamps, names and texts with multi-byte letters around them.
    const jira::Comment comments[] = {
        comment("1", "alice", "", "2024-03-05T09:00:00.000+0000", "short hour"),
        comment("2", "alice", "", "2024-03-05T23:59:59.000+0000", "long hour"),
        comment("3", "Zoë Ångström-Øre", "", "2024-03-05T10:11:12.000+0530", "ü"),
        comment("4", "日本語の名前", "", "2024-11-30T01:02:03.000-1000", "日本語"),
        comment("5", "alice", "", "2024-11-30T01:02:03.000+0000", ""),
    };
    for (const jira::Comment& c : comments) {
        SCOPED_TRACE(c.ID);
        const auto stamp = commentStamp(createCommentBody(c, kCommentIDWord));
        ASSERT_TRUE(stamp.has_value());
        EXPECT_EQ(*stamp, HumanLongTime(readCommentTime(c.Updated).value()));
    }
}

// Read-back starts one character past the first "Last Update - " and keeps up to 21 characters,
// counting a multi-byte letter as one. For example, 24 copies of ä give 21, and a later "Last
// Update" inside that span is kept as text. A body without the phrase gives no stamp.
TEST(CommentBody, StampOfBodiesNotWrittenByTheHeader) {
    struct Case {
        const char* body;
        std::optional<std::string> want;
    };

    const Case cases[] = {
        {"edited by hand", std::nullopt},
        {"Last Update -  05/Mar/24", "05/Mar/24"},
        {"Last Update - x05/Mar/24 2:07:09 PMüüüü", "05/Mar/24 2:07:09 PMü"},
        {"Last Update -  ääääääääääääääääääääääää", "äääääääääääääääääääää"},
        {"Last Update -  \xff\xfe 05/Mar/24 2:07:09 PM", "\xff\xfe 05/Mar/24 2:07:09"},
        {"a Last Update -  one  Last Update -  two", "one  Last Update -  t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(commentStamp(c.body), c.want);
    }
}

// The closing bracket keeps the marker for id 1 from matching inside the copy of comment 12. A
// copy sent to the target carries the word that the source side uses for its own comments.
TEST(CommentBody, MarkersEndWithTheirBracket) {
    EXPECT_EQ(commentMarker(kCommentIDWord, "12"), "[External-Comment-ID-12]");
    const std::string copyOf12 = createCommentBody(comment("12", "a", "", "", "t"), kCommentIDWord);
    EXPECT_EQ(copyOf12.find(commentMarker(kCommentIDWord, "1")), std::string::npos);
    EXPECT_EQ(copyMarkerWord(ReceivingSide::TO), ownMarkerWord(ReceivingSide::FROM));
    EXPECT_EQ(copyMarkerWord(ReceivingSide::FROM), "External-Comment-To-ID");
}

// The updater gets no issue fields here; only the comment text is rewritten, with shot.png mapped
// to attachment 55. The copy is public, and the text after its header has the reference prefixed
// for the target.
TEST(GenerateComment, IsPublicWithTheWholeBodyRewrittenForTheTarget) {
    MarkupUpdater markup(nullptr, AttachmentMap{{"shot.png", "55"}}, kSyncToTarget);
    const jira::SDComment sd = GenerateComment(comment("31",
                                                       "carol",
                                                       "2024-03-05T14:07:09.123+0100",
                                                       "2024-03-05T15:00:00.000+0100",
                                                       "see !shot.png|thumbnail!"),
                                               markup);
    EXPECT_TRUE(sd.Public);
    EXPECT_EQ(sd.Body,
              "commented by carol - 05/Mar/24 2:07 PM [External-Comment-ID-31] Last Update -  "
              "05/Mar/24 3:00:00 PM \n\n see ![External-Attachment-ID-55] shot.png|thumbnail!");
}

} // namespace
} // namespace quorvex::content
