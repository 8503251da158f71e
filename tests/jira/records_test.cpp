/*
 * Tests how issue records map to JSON. Keys are matched without regard to case, and null leaves a
 * member unchanged. A wrong type fails with the dotted path of the bad member, empty members are
 * left out when writing, and a decoded issue survives a round trip. It also covers the history and
 * attachment sort comparators, building query parameters from options, and service-desk answers.
 */
#include "jira/records.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex::jira {
namespace {

// Decodes into a value-initialized T and records a failure without stopping the test. Whatever was
// decoded is still returned, so later checks show what went wrong.
template <class T> T mustDecode(std::string_view text) {
    T out{};
    auto st = Decode(text, out);
    EXPECT_TRUE(st) << st.error().text();
    return out;
}

// "MAXRESULTS", "Fields", "Summary" and "issueType" each fill their member despite the differing
// case.
TEST(Records, ReadsKeysWithoutRegardToCase) {
    auto s = mustDecode<SearchIssues>(R"({"startAt": 50, "MAXRESULTS": 25, "total": 3,
        "issues": [{"key": "ABC-1", "Fields": {"Summary": "hello", "issueType": {"id": "10"}}}]})");
    EXPECT_EQ(s.StartAt, 50);
    EXPECT_EQ(s.MaxResults, 25);
    ASSERT_EQ(s.Issues.size(), 1u);
    ASSERT_TRUE(s.Issues[0].Fields);
    EXPECT_EQ(s.Issues[0].Fields->Summary, "hello");
    EXPECT_EQ(s.Issues[0].Fields->Type.ID, "10");
}

// The record is filled first, so the checks show that null keeps what was there. The key and
// summary stay set, and a null due date leaves the zero date.
TEST(Records, NullLeavesAFieldUnchanged) {
    Issue issue;
    issue.Key = "KEEP-1";
    issue.Fields.emplace();
    issue.Fields->Summary = "kept";
    auto st = Decode(
        R"({"key": null, "fields": {"summary": null, "duedate": null, "labels": [null, "x"]}})",
        issue);
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_EQ(issue.Key, "KEEP-1");
    EXPECT_EQ(issue.Fields->Summary, "kept");
    EXPECT_TRUE(issue.Fields->Duedate.IsZero());
    // A null inside a list becomes an empty string, so the list keeps its length and order.
    EXPECT_EQ(issue.Fields->Labels, (std::vector<std::string>{"", "x"}));
}

// Each case has one bad member: key as a number, month 13, a timestamp offset written "+01:00",
// labels as text, subtask as text, a fractional avatarId, and fields as a list. The error must
// contain that member's dotted path.
TEST(Records, WrongTypeFailsTheWholeAnswer) {
    struct Case {
        const char* json;
        const char* path;
    };

    const Case cases[] = {
        {R"({"key": 12})", "key"},
        {R"({"fields": {"summary": "ok", "duedate": "2024-13-45"}})", "fields.duedate"},
        {R"({"fields": {"created": "2024-03-05T14:07:09.123+01:00"}})", "fields.created"},
        {R"({"fields": {"labels": "a"}})", "fields.labels"},
        {R"({"fields": {"issuetype": {"subtask": "yes"}}})", "fields.issuetype.subtask"},
        {R"({"fields": {"issuetype": {"avatarId": 1.5}}})", "fields.issuetype.avatarId"},
        {R"({"fields": []})", "fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Issue issue;
        auto st = Decode(c.json, issue);
        ASSERT_FALSE(st);
        EXPECT_NE(st.error().text().find(c.path), std::string::npos) << st.error().text();
    }
}

TEST(Records, WritesRecordsAlwaysAndLeavesOutEmptyMembers) {
    Comment c;
    c.Body = "hi <b> & co";
    Json j = ToJson(c);
    EXPECT_EQ(
        EncodeJSON(j),
        R"({"author":{"groups":{}},"body":"hi \u003cb\u003e \u0026 co","updateAuthor":{"groups":{}},"visibility":{}})");

    // A default IssueFields writes zero dates as year 0001 and always includes issuetype and
    // project. Assignee and labels, left empty, are omitted.
    IssueFields f;
    Json fj = ToJson(f);
    EXPECT_EQ(fj["duedate"], "0001-01-01");
    EXPECT_EQ(fj["created"], "0001-01-01T00:00:00.000+0000");
    EXPECT_TRUE(fj.contains("issuetype"));
    EXPECT_TRUE(fj.contains("project"));
    EXPECT_FALSE(fj.contains("assignee"));
    EXPECT_FALSE(fj.contains("labels"));
}

// customfield_1 has no record member, so it is dropped on the first decode.
TEST(Records, RoundTripsAnIssue) {
    const char* text = R"({"id":"10001","key":"ABC-1","fields":{"summary":"s","labels":["a","b"],
        "assignee":{"name":"jdoe","active":true},"status":{"name":"Open","id":"1"},
        "created":"2024-03-05T14:07:09.123+0100","duedate":"2024-03-06",
        "issuelinks":[{"id":"5","type":{"name":"Blocks"},"outwardIssue":{"key":"ABC-2"}}],
        "customfield_1":"ignored"},
        "changelog":{"histories":[{"id":"7","created":"2024-03-05T14:07:09.000+0000",
        "items":[{"field":"labels","fromString":"a","toString":"b"}]}]}})";
    auto issue = mustDecode<Issue>(text);
    auto again = mustDecode<Issue>(EncodeJSON(ToJson(issue)));
    // The comparison is between JSON values rather than text, so key order does not affect it.
    EXPECT_EQ(ToJson(again), ToJson(issue));
    ASSERT_TRUE(again.Fields && again.Fields->Assignee);
    EXPECT_EQ(again.Fields->Assignee->Name, "jdoe");
    // The timestamp keeps its milliseconds and its +0100 offset when formatted again.
    EXPECT_EQ(again.Fields->Created.Format(), "2024-03-05T14:07:09.123+0100");
    ASSERT_EQ(again.Fields->IssueLinks.size(), 1u);
    EXPECT_EQ(again.Fields->IssueLinks[0].OutwardIssue->Key, "ABC-2");
    EXPECT_EQ(again.Changelog->Histories[0].Items[0].ToString, "b");
}

// Ids that read as numbers compare as numbers: 10001, 10000, 9999 descending, where text order
// would put 9999 first. Ids that do not are compared as text. In these cases "x" and "10a" also
// come before every numeric id.
TEST(Records, HistoryByIdDescPutsTheNewestFirst) {
    struct Case {
        std::vector<std::string> ids;
        std::vector<std::string> sorted;
    };

    const Case cases[] = {
        {{"100", "99", "1000"}, {"1000", "100", "99"}},
        {{"9999", "10000", "10001"}, {"10001", "10000", "9999"}},
        {{"b", "a", "c"}, {"c", "b", "a"}},
        {{"10", "x", "9"}, {"x", "10", "9"}},
        {{"2", "10a", "10"}, {"10a", "10", "2"}},
    };
    for (const auto& c : cases) {
        std::vector<History> h;
        for (const auto& id : c.ids) {
            h.emplace_back().ID = id;
        }
        std::sort(h.begin(), h.end(), HistoryByIdDesc{});
        std::vector<std::string> got;
        for (const auto& e : h) {
            got.push_back(e.ID);
        }
        EXPECT_EQ(got, c.sorted);
    }
}

// Created times are compared as instants: 10:00+0100 is 09:00 UTC, so "early" comes before "late"
// at 09:30+0000 despite its later clock text. The unreadable "yesterday" sorts first.
TEST(Records, AttachmentByDateCreatedComparesInstants) {
    std::vector<Attachment> a;
    for (auto [id, created] : {std::pair{"late", "2024-03-05T09:30:00.000+0000"},
                               std::pair{"early", "2024-03-05T10:00:00.000+0100"},
                               std::pair{"unreadable", "yesterday"}}) {
        a.emplace_back().ID = id;
        a.back().Created = created;
    }
    std::sort(a.begin(), a.end(), AttachmentByDateCreated{});
    EXPECT_EQ(a[0].ID, "unreadable");
    EXPECT_EQ(a[1].ID, "early");
    EXPECT_EQ(a[2].ID, "late");
}

// Zero numbers and empty strings add no parameter, so default options give an empty set. Set
// values come out as startAt, maxResults, fields, and a true flag is written as "true".
TEST(Records, QueryOptionsLeaveOutEmptyParameters) {
    EXPECT_EQ(ToQueryValues(SearchOptions{}), QueryValues{});
    SearchOptions page;
    page.StartAt = 50;
    page.MaxResults = 50;
    page.Fields = "summary,key";
    EXPECT_EQ(ToQueryValues(page),
              (QueryValues{{"startAt", "50"}, {"maxResults", "50"}, {"fields", "summary,key"}}));
    GetQueryOptions get;
    get.Expand = "changelog";
    get.FieldsByKeys = true;
    EXPECT_EQ(ToQueryValues(get), (QueryValues{{"expand", "changelog"}, {"fieldsByKeys", "true"}}));
}

// A service-desk comment page is read with its created time nested under "jira". A request is read
// with its _links and its field values keyed by name.
TEST(Records, ServiceDeskAnswersRead) {
    auto page = mustDecode<sdCommentResult>(
        R"({"values":[{"id":"1","body":"b","public":true,"author":{"key":"k"},"created":{"jira":"2024-03-05T14:07:09.000+0100"}}]})");
    // An absent isLastPage leaves the optional empty rather than false.
    EXPECT_FALSE(page.IsLastPage.has_value());
    ASSERT_EQ(page.Values.size(), 1u);
    EXPECT_EQ(page.Values[0].Created->Jira, "2024-03-05T14:07:09.000+0100");
    auto req = mustDecode<SDRequest>(
        R"({"issueId":"1","issueKey":"SD-1","requestFieldValues":{"summary":"x"},"_links":{"web":"http://h/x"}})");
    EXPECT_EQ(req.Links->Web, "http://h/x");
    EXPECT_EQ(req.RequestFieldValues["summary"], "x");
    RequestAttachment attach;
    attach.TemporaryAttachmentIds = {"t1"};
    // "public" is written even though it is false, next to the one temporary attachment id.
    EXPECT_EQ(EncodeJSON(ToJson(attach)), R"({"public":false,"temporaryAttachmentIds":["t1"]})");
}

} // namespace
} // namespace quorvex::jira
