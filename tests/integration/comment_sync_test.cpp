// Comment copies and priority change comments in whole pushIssues runs of the real binary
// against two jira-sim sites: both sites' comments, the requests sent, and the log.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::pushtest {
namespace {

// Comment authors beside the sync user; zoë's name has a letter outside ASCII.
Json withAuthors(Json seed) {
    // Each name is copied into a std::string so it can be joined with "acc-" and "-secret". Each
    // user gets the accountId acc-<name>, the form the Cloud test gives its comment authors, such
    // as acc-alice.
    for (const std::string name : {"alice", "zoë"}) {
        seed["users"].push_back({{"name", name},
                                 {"accountId", "acc-" + name},
                                 {"displayName", name},
                                 {"password", name + "-secret"}});
    }
    return seed;
}

// The push fixture with comment authors on both sites, the source site options a test
// needs (time zone, comment page size) and syncComments left out.
std::unique_ptr<PushRun> commentRun(std::vector<Json> sourceIssues,
                                    std::vector<Json> targetIssues = {},
                                    const Json& sourceOptions = Json::object(),
                                    bool cloud = false) {
    // Only the source seed takes the options. update overwrites the seed's top-level keys with the
    // given ones, so timeZone or commentPageSize become source site settings and the target keeps
    // its defaults.
    Json fromSeed = withAuthors(MakeSeed({cloud, "SRC", std::move(sourceIssues)}));
    fromSeed.update(sourceOptions);
    auto run = std::make_unique<PushRun>(
        SeedPair{fromSeed, withAuthors(MakeSeed({cloud, "TGT", std::move(targetIssues)}))});
    // When a site failed to start, the run is returned untouched and the caller's ASSERT on from
    // and to reports it.
    if (run->Started()) {
        // The shared configuration switches comments off; here they take their default.
        run->config["serverFrom"].erase("syncComments");
    }
    return run;
}

// Created and updated hold the same time, so the comment counts as never edited. The time is used
// twice and is therefore not moved.
Json seedComment(std::string id, std::string author, std::string time, std::string body) {
    return {{"id", std::move(id)},
            {"author", std::move(author)},
            {"created", time},
            {"updated", time},
            {"body", std::move(body)}};
}

// Bodies come in the order the site lists the issue's comments. The tests compare whole vectors,
// so that order matters.
std::vector<std::string> bodies(const jirasim::Site& site, const std::string& key) {
    std::vector<std::string> out;
    for (const Json& comment : site.Comments(key)) {
        out.push_back(comment["body"]);
    }
    return out;
}

// Requests to the comment resources of a site (reads, posts and edits).
std::vector<jirasim::JournalEntry> commentRequests(const jirasim::Site& site,
                                                   std::string_view method = {}) {
    // The default empty method matches every method. The tests rely on this to check that a run
    // sent no comment request at all.
    return site.Journal(method, "/comment");
}

// The header a copy of a comment carries; the two blanks after the dash are part of it.
std::string header(const std::string& author,
                   const std::string& created,
                   const std::string& marker,
                   const std::string& updated) {
    // Example: header("alice", "05/Mar/24 2:07 PM", "[External-Comment-ID-201]", "05/Mar/24
    // 2:07:09 PM") gives "commented by alice - 05/Mar/24 2:07 PM [External-Comment-ID-201] Last
    // Update -  05/Mar/24 2:07:09 PM \n\n ", and the copied body follows the final blank. The
    // created time has minutes and the update stamp has seconds.
    return "commented by " + author + " - " + created + " " + marker + " Last Update -  " + updated
           + " \n\n ";
}

// This is 13:07:09 UTC. The expected headers show it as 1:07 PM with no timeZone option, 2:07 PM
// at +0100 and 6:37 PM at +0530.
const char* const kMarch5 = "2024-03-05T13:07:09.000+0000";

// The single source issue SRC-1. extra is merged into its fields, as the priority tests do with
// {"priority", "High"}.
Json sourceIssue(std::vector<Json> comments, const Json& extra = Json::object()) {
    Json fields = {{"key", "SRC-1"}, {"comments", std::move(comments)}};
    fields.update(extra);
    return SeedIssue("Task", "Fix login", fields);
}

// TGT-1's summary carries the source key in parentheses. The tests expect the push to put SRC-1's
// copies on this issue rather than on a new one.
Json existingTarget(std::vector<Json> comments) {
    return SeedIssue("Task", "Fix login (SRC-1)", {{"key", "TGT-1"}, {"comments", comments}});
}

TEST(CommentSync, EachDirectionSettingCopiesAsItSays) {
    struct Case {
        const char* name;
        Json syncComments; // null: the key is left out
        bool forward;
        bool back;
    };

    // In the boolean and missing forms, false and a missing key both copy one way and true acts as
    // two-way. Only "disabled" copies nothing.
    const Case cases[] = {
        {"one-way", "one-way", true, false},
        {"false still copies one way", false, true, false},
        {"missing means one way", nullptr, true, false},
        {"disabled", "disabled", false, false},
        {"true means both ways", true, true, true},
        {"two-way", "two-way", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh sites. SRC-1 has a plain comment and a priority-change
        // comment, TGT-1 already has zoë's comment 301, and the source site runs at +0100.
        auto run = commentRun(
            {sourceIssue({seedComment("201", "alice", kMarch5, "Please check"),
                          seedComment("202", "alice", kMarch5, "[Change-Priority-To-3] \n old")})},
            {existingTarget({seedComment("301", "zoë", kMarch5, "Seen on target")})},
            {{"timeZone", "+0100"}});
        ASSERT_TRUE(run->from && run->to);
        // A null case leaves the key out, because commentRun has already erased it.
        if (!c.syncComments.is_null()) {
            run->config["serverFrom"]["syncComments"] = c.syncComments;
        }
        const testing::RunResult first = run->Push();
        ASSERT_EQ(first.status, 0) << first.out << first.err;

        // Copies go after the comments already on the issue. A forward copy shows its times at the
        // source's +0100, so 13:07 becomes 2:07 PM. The priority-change comment 202 is not
        // expected on the target in any case.
        std::vector<std::string> wantTarget = {"Seen on target"};
        if (c.forward) {
            wantTarget.push_back(header("alice",
                                        "05/Mar/24 2:07 PM",
                                        "[External-Comment-ID-201]",
                                        "05/Mar/24 2:07:09 PM")
                                 + "Please check");
        }
        std::vector<std::string> wantSource = {"Please check", "[Change-Priority-To-3] \n old"};
        // A copy back onto the source is marked External-Comment-To-ID and shows the UTC time,
        // 1:07 PM. The target site was given no timeZone option.
        if (c.back) {
            wantSource.push_back(header("zoë",
                                        "05/Mar/24 1:07 PM",
                                        "[External-Comment-To-ID-301]",
                                        "05/Mar/24 1:07:09 PM")
                                 + "Seen on target");
        }
        EXPECT_EQ(bodies(*run->to, "TGT-1"), wantTarget);
        EXPECT_EQ(bodies(*run->from, "SRC-1"), wantSource);

        // The journals are cleared so the second run's requests are counted on their own.
        run->from->ClearJournal();
        run->to->ClearJournal();
        const testing::RunResult second = run->Push();
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        // In every case the second run sends no comment request at all, reads included, and leaves
        // both issues exactly as the first run did.
        EXPECT_TRUE(commentRequests(*run->to).empty()) << "nothing posted, edited or read";
        EXPECT_TRUE(commentRequests(*run->from).empty());
        EXPECT_EQ(bodies(*run->to, "TGT-1"), wantTarget);
        EXPECT_EQ(bodies(*run->from, "SRC-1"), wantSource);
    }
}

TEST(CommentSync, CloudSitesNameNoAuthorAndCopyBothWaysOnce) {
    // On Cloud sites the authors are account ids and each expected header names no author, shown
    // by the empty first argument. There is no timeZone option, so times read 1:07 PM.
    auto run = commentRun({sourceIssue({seedComment("201", "acc-alice", kMarch5, "from source")})},
                          {existingTarget({seedComment("301", "acc-zoë", kMarch5, "from target")})},
                          Json::object(),
                          true);
    ASSERT_TRUE(run->from && run->to);
    run->config["serverFrom"]["syncComments"] = "two-way";
    // Both passes expect the same bodies. The first makes one copy each way; the second must
    // neither repeat them nor copy a copy back to the site of its original.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const testing::RunResult result = run->Push();
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(
            bodies(*run->to, "TGT-1"),
            (std::vector<std::string>{
                "from target",
                header("", "05/Mar/24 1:07 PM", "[External-Comment-ID-201]", "05/Mar/24 1:07:09 PM")
                    + "from source"}));
        EXPECT_EQ(bodies(*run->from, "SRC-1"),
                  (std::vector<std::string>{"from source",
                                            header("",
                                                   "05/Mar/24 1:07 PM",
                                                   "[External-Comment-To-ID-301]",
                                                   "05/Mar/24 1:07:09 PM")
                                                + "from target"}));
    }
}

TEST(CommentSync, NewTargetGetsEveryCommentBytesExactAcrossPages) {
    // Five comments, two to a page: the search carries the first page only.
    auto run = commentRun(
        {sourceIssue({seedComment("201", "alice", "2024-03-05T08:00:00.000+0000", "first"),
                      seedComment("202", "zoë", kMarch5, "Grüße 👋 — завтра\n日本語"),
                      seedComment("203", "alice", kMarch5, "[Change-Priority-To-9] \n copied"),
                      seedComment("204", "alice", kMarch5, "fourth"),
                      seedComment("205", "alice", "2024-03-05T23:59:59.000+0000", "fifth")},
                     {{"priority", "High"}})},
        {},
        {{"timeZone", "+0530"}, {"commentPageSize", 2}});
    ASSERT_TRUE(run->from && run->to);
    run->config["serverFrom"]["syncPriorities"] = true;
    const testing::RunResult result = run->Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    // At +0530, kMarch5's 13:07:09 becomes 6:37:09 PM. Comment 201 at 08:00 becomes 1:30 PM, and
    // 205 at 23:59:59 passes midnight into 06/Mar/24 5:29:59 AM.
    const auto copyHeader = [](const std::string& author, const std::string& id) {
        return header(author,
                      "05/Mar/24 6:37 PM",
                      "[External-Comment-ID-" + id + "]",
                      "05/Mar/24 6:37:09 PM");
    };
    // The new issue gets every comment in source order: non-ASCII text byte for byte, and even
    // 203, whose body starts like a priority comment. The push's own priority comment for High
    // comes last.
    EXPECT_EQ(
        bodies(*run->to, "TGT-1"),
        (std::vector<std::string>{
            header(
                "alice", "05/Mar/24 1:30 PM", "[External-Comment-ID-201]", "05/Mar/24 1:30:00 PM")
                + "first",
            copyHeader("zoë", "202") + "Grüße 👋 — завтра\n日本語",
            copyHeader("alice", "203") + "[Change-Priority-To-9] \n copied",
            copyHeader("alice", "204") + "fourth",
            header(
                "alice", "06/Mar/24 5:29 AM", "[External-Comment-ID-205]", "06/Mar/24 5:29:59 AM")
                + "fifth",
            "[Change-Priority-To-2] \n SRC-1 initial Priority is High",
        }));
    // One post per comment and one for the priority; the three comments beyond the first
    // page are read in two pages, starting where the first page ended.
    EXPECT_EQ(commentRequests(*run->to, "POST").size(), 6u);
    // All six comment requests on the target are posts, so nothing on the new issue is read or
    // edited.
    EXPECT_EQ(commentRequests(*run->to).size(), 6u);
    // SRC-1's first two comments came with the search. The source therefore sees only two reads:
    // 203 and 204 at startAt=2, then 205 at startAt=4.
    const auto reads = commentRequests(*run->from, "GET");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_NE(reads[0].query.find("startAt=2"), std::string::npos) << reads[0].query;
    EXPECT_NE(reads[1].query.find("startAt=4"), std::string::npos) << reads[1].query;
    // There is one log line per copied comment; the priority comment is not among them.
    EXPECT_EQ(LogLines(result, "Comment ID: ").size(), 5u);
}

TEST(CommentSync, ExistingTargetGetsOnlyTheMissingCopies) {
    // The copy of comment 12 is there; comment 1 must not be taken for it.
    auto run = commentRun(
        {sourceIssue({seedComment("1", "alice", kMarch5, "one"),
                      seedComment("12", "alice", kMarch5, "twelve")})},
        {existingTarget({seedComment(
            "301",
            "alice",
            kMarch5,
            header("alice", "05/Mar/24 1:07 PM", "[External-Comment-ID-12]", "05/Mar/24 1:07:09 PM")
                + "twelve")})});
    ASSERT_TRUE(run->from && run->to);
    const testing::RunResult result = run->Push();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto target = bodies(*run->to, "TGT-1");
    ASSERT_EQ(target.size(), 2u);
    // The missing copy of "one" is appended after the existing copy of 12. Its marker ends in
    // ID-1], which the copy of 12's marker, ID-12], does not match.
    EXPECT_EQ(
        target[1],
        header("alice", "05/Mar/24 1:07 PM", "[External-Comment-ID-1]", "05/Mar/24 1:07:09 PM")
            + "one");
    // There is a single post and no edit, because the copy of 12 already carries a stamp equal to
    // 12's update time.
    EXPECT_EQ(commentRequests(*run->to, "POST").size(), 1u);
    EXPECT_TRUE(commentRequests(*run->to, "PUT").empty()) << "the copy of 12 is up to date";
    EXPECT_EQ(LogLines(result, "Inserting comments").size(), 1u);
}

TEST(CommentSync, OutdatedCopiesAreEditedOnceThenLeftAlone) {
    auto run = commentRun({sourceIssue({seedComment("201", "alice", kMarch5, "draft"),
                                        seedComment("202", "zoë", kMarch5, "naïve café"),
                                        seedComment("203", "alice", kMarch5, "kept")})});
    ASSERT_TRUE(run->from && run->to);
    // The first push copies all three comments; the later pushes only bring copies up to date.
    ASSERT_EQ(run->Push().status, 0);
    const auto copies = run->to->Comments("TGT-1");
    ASSERT_EQ(copies.size(), 3u);

    // Editing 201 on the source gives it a new update time, so its copy's stamp no longer matches.
    ASSERT_TRUE(run->from->EditComment("SRC-1", "201", "final", "alice"));
    // A hand edit that keeps the marker but drops the stamp makes the copy count as outdated.
    ASSERT_TRUE(run->to->EditComment(
        "TGT-1", copies[2]["id"].get<std::string>(), "[External-Comment-ID-203] shortened"));
    run->to->ClearJournal();
    const testing::RunResult second = run->Push();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    const auto edits = commentRequests(*run->to, "PUT");
    // There are two edits, in the target's comment order: 201's copy and the hand-edited copy of
    // 203.
    ASSERT_EQ(edits.size(), 2u) << "zoë's copy keeps its stamp";
    EXPECT_TRUE(edits[0].path.ends_with("/comment/" + copies[0]["id"].get<std::string>()));
    EXPECT_TRUE(edits[1].path.ends_with("/comment/" + copies[2]["id"].get<std::string>()));
    EXPECT_TRUE(commentRequests(*run->to, "POST").empty());
    // The edited copy keeps first place, and its stamp must no longer show the old 05/Mar/24 date.
    const Json edited = run->to->Comments("TGT-1")[0];
    const std::string updated = run->from->Comments("SRC-1")[0]["updated"];
    EXPECT_TRUE(edited["body"].get<std::string>().ends_with(" \n\n final")) << edited["body"];
    EXPECT_EQ(edited["body"].get<std::string>().find("Last Update -  05/Mar/24"), std::string::npos)
        << "the stamp follows the new update time " << updated;
    // The hand-edited copy is written whole again, with the full header and the source body.
    EXPECT_EQ(
        bodies(*run->to, "TGT-1")[2],
        header("alice", "05/Mar/24 1:07 PM", "[External-Comment-ID-203]", "05/Mar/24 1:07:09 PM")
            + "kept");

    run->to->ClearJournal();
    // Once every stamp matches, a third run neither posts nor edits.
    const testing::RunResult third = run->Push();
    ASSERT_EQ(third.status, 0) << third.out << third.err;
    EXPECT_TRUE(commentRequests(*run->to, "PUT").empty());
    EXPECT_TRUE(commentRequests(*run->to, "POST").empty());
}

TEST(CommentSync, ARefusedCopyIsLoggedTheOthersGoOnAndTheRunFails) {
    auto run = commentRun({sourceIssue({seedComment("201", "alice", kMarch5, "one"),
                                        seedComment("202", "alice", kMarch5, "two"),
                                        seedComment("203", "alice", kMarch5, "three")})});
    ASSERT_TRUE(run->from && run->to);
    // The fault lets the first POST to a path ending in /comment through and answers the next with
    // 400 and a field error. This refuses "two", between "one" and "three".
    jirasim::Fault refuse;
    refuse.method = "POST";
    refuse.pathPattern = "/comment$";
    refuse.skip = 1;
    refuse.status = 400;
    refuse.body = R"({"errorMessages":[],"errors":{"comment":"The comment is too long."}})";
    run->to->AddFault(refuse);
    const testing::RunResult first = run->Push();
    // The refused copy makes the run exit 1. The log carries the site's error text, and "one" and
    // "three" are still posted.
    EXPECT_EQ(first.status, 1) << first.out << first.err;
    const auto refused = LogLines(first, "Posting Comment Error: ");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0]["msg"].get<std::string>().find("The comment is too long."),
              std::string::npos)
        << refused[0]["msg"];
    auto target = bodies(*run->to, "TGT-1");
    ASSERT_EQ(target.size(), 2u);
    EXPECT_TRUE(target[0].ends_with(" one"));
    EXPECT_TRUE(target[1].ends_with(" three"));
    // TGT-1 now exists, yet the issue counts as failed, not created.
    EXPECT_EQ(LogLines(first, "Push finished:")[0]["msg"],
              "Push finished: 0 issues created, 0 updated, 0 unchanged, 0 skipped, 1 failed");

    // The next run posts only the missing "two", which lands after "three", and exits 0.
    const testing::RunResult second = run->Push();
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    target = bodies(*run->to, "TGT-1");
    ASSERT_EQ(target.size(), 3u);
    EXPECT_TRUE(target[2].ends_with(" two"));
}

TEST(PriorityComments, InitialThenNothingThenChanged) {
    auto run = commentRun({sourceIssue({}, {{"priority", "High"}})}, {existingTarget({})});
    ASSERT_TRUE(run->from && run->to);
    run->config["serverFrom"]["syncPriorities"] = true;
    // Only the target bodies that start with the priority marker are kept, so copied comments
    // would not be counted.
    const auto priorityComments = [&] {
        std::vector<std::string> out;
        for (const std::string& body : bodies(*run->to, "TGT-1")) {
            if (body.starts_with("[Change-Priority-To-")) {
                out.push_back(body);
            }
        }
        return out;
    };
    // The first push writes the initial comment, with the marker carrying 2 for High and the text
    // naming SRC-1.
    ASSERT_EQ(run->Push().status, 0);
    EXPECT_EQ(
        priorityComments(),
        (std::vector<std::string>{"[Change-Priority-To-2] \n SRC-1 initial Priority is High"}));

    run->to->ClearJournal();
    ASSERT_EQ(run->Push().status, 0);
    // An unchanged priority writes no comment and sends no comment request.
    EXPECT_TRUE(commentRequests(*run->to).empty()) << "the priority did not change";

    // Changing to Low adds a second comment, marked 4, after the first.
    ASSERT_TRUE(run->from->EditIssue("SRC-1", {{"fields", {{"priority", {{"name", "Low"}}}}}}));
    ASSERT_EQ(run->Push().status, 0);
    EXPECT_EQ(
        priorityComments(),
        (std::vector<std::string>{"[Change-Priority-To-2] \n SRC-1 initial Priority is High",
                                  "[Change-Priority-To-4] \n SRC-1 changed Priority to Low"}));
    // Priority comments stay on the site they were written on, both ways.
    run->config["serverFrom"]["syncComments"] = "two-way";
    // With two-way comments neither site gets a copy. The source stays empty and the target keeps
    // just its two priority comments.
    ASSERT_EQ(run->Push().status, 0);
    EXPECT_TRUE(run->from->Comments("SRC-1").empty());
    EXPECT_EQ(priorityComments().size(), 2u);
}

} // namespace
} // namespace quorvex::pushtest
