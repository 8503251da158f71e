/*
 * Tests the service-desk client against a simulated Jira site. Each test checks what the client
 * returns and also what it sent, which the site records in a journal that tests can filter by
 * method and path. The fixture seeds one service-desk project and offers a helper that files a
 * request and yields its issue id. Tests then add comments directly on the site, inject faults
 * that replace or fail chosen responses, and read logged messages through a scoped capture. The
 * free tests at the end need no fixture and check the pure helpers that build or read a request's
 * field values.
 */
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/sd_service.hpp"
#include "log/logger.hpp"
#include "support/service_fixture.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace quorvex::jira {
namespace {

using testing::HeaderOf;
using testing::OnlyRequest;

// Each test gets a fresh simulated site and client, so comments, faults and journal entries never
// carry over between tests.
class SdServiceTest : public ::testing::Test {
protected:
    // Adds a service_desk project SUP and a desk "2" on it with two request types. Type 11 lists
    // four fields, which the field lookup test expects back in order; type 12 lists none.
    void SetUp() override {
        Json seed = testing::ServerSeed();
        seed["projects"].push_back({{"key", "SUP"},
                                    {"id", "10200"},
                                    {"name", "Support"},
                                    {"projectTypeKey", "service_desk"}});
        seed["serviceDesks"] = Json::parse(R"([{"id": "2", "project": "SUP", "requestTypes": [
            {"id": "11", "name": "Get IT help", "issueType": "Task",
             "fields": ["summary", "description", "attachment", "labels"]},
            {"id": "12", "name": "Report a bug", "issueType": "Bug"}]}])");
        sim = testing::StartSimSite(seed);
        // A fatal failure here makes gtest skip the test body, so no test runs against a missing
        // site or client.
        ASSERT_TRUE(sim.site && sim.client);
    }

    const SdService& desk() const { return sim.client->ServiceDesk; }

    jirasim::Site& site() { return *sim.site; }

    // A request with that summary, made through the service; its issue id.
    std::string request(const std::string& summary) {
        SDRequest r;
        r.ServiceDeskID = "2";
        r.RequestTypeID = "11";
        r.RequestFieldValues = {{"summary", summary}};
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; on failure the test goes on with whatever ID the failed result holds.
        auto created = desk().Create(r);
        EXPECT_TRUE(created) << (created.err ? created.err->text() : "");
        return created.value.ID;
    }

    testing::SimSite sim;
};

// 120 comments at 50 a page need three reads (starts 0, 50 and 100), and the last one holds the
// remaining 20.
TEST_F(SdServiceTest, CommentsAreReadFiftyAPageUntilTheLastPage) {
    const std::string id = request("Chatty");
    for (int n = 0; n < 120; ++n) {
        ASSERT_TRUE(site().AddComment(id, "c" + std::to_string(n)));
    }
    // Drops the creation and seeding calls from the journal, so only the reads made by
    // GetRequestComments are counted below.
    site().ClearJournal();
    auto comments = desk().GetRequestComments(id, 0, {});
    ASSERT_TRUE(comments) << comments.err->text();
    ASSERT_EQ(comments.value.size(), 120U);
    EXPECT_EQ(comments.value[119].Body, "c119");
    std::vector<std::string> queries;
    for (const auto& call : site().Journal("GET", "/comment")) {
        queries.push_back(call.query);
    }
    EXPECT_EQ(
        queries,
        (std::vector<std::string>{"limit=50&start=0", "limit=50&start=50", "limit=50&start=100"}));
}

// Two ways paging stops early even though 60 comments exist: a page with no last-page marker, and
// a failed page.
TEST_F(SdServiceTest, CommentPagingEndsAtAPageWithoutLastPageOrAFailedOne) {
    const std::string id = request("Chatty");
    for (int n = 0; n < 60; ++n) {
        ASSERT_TRUE(site().AddComment(id, "c" + std::to_string(n)));
    }
    {
        // Answers with one comment and no isLastPage field; the client logs that it assumes true
        // and stops after that single page.
        jirasim::Fault unmarked;
        unmarked.pathPattern = "/comment";
        unmarked.status = 200;
        unmarked.body = R"({"values": [{"id": "1", "body": "only"}]})";
        site().AddFault(unmarked);
        // Scoped to this block, so only the message from this read is captured.
        log::ScopedCapture capture;
        auto comments = desk().GetRequestComments(id, 0, {});
        ASSERT_TRUE(comments);
        ASSERT_EQ(comments.value.size(), 1U);
        EXPECT_EQ(capture.Messages(),
                  (std::vector<std::string>{
                      "Found that IsLastPage field is null, will apply default value of true"}));
    }
    // skip = 1 lets the first page through and fails the second with a 500. The result is a
    // failure, yet its value still holds the 50 comments read before the failure.
    jirasim::Fault broken;
    broken.pathPattern = "/comment";
    broken.skip = 1;
    broken.status = 500;
    site().AddFault(broken);
    auto comments = desk().GetRequestComments(id, 0, {});
    ASSERT_FALSE(comments);
    EXPECT_EQ(comments.value.size(), 50U);
    EXPECT_EQ(StatusCodeOf(*comments.err), 500);
}

// 55 noise requests and one real request make 56 matches. The client takes them in a first page of
// 50 and then asks for the rest with start=50. The last request created, SUP-56, arrives last.
TEST_F(SdServiceTest, SearchFindsRequestsOnEveryPageOfTheTextSearch) {
    for (int n = 0; n < 55; ++n) {
        request(Sprintf("Noise FROM(d.test)(ABC-1%d)", n));
    }
    request("Mine FROM(d.test)(ABC-1)");
    site().ClearJournal();
    std::vector<std::string> keys;
    auto searched = desk().SearchRequests("FROM(d.test)(ABC-1)", [&](const SDRequest& r) {
        keys.push_back(r.Key);
        return quorvex::Status{};
    });
    ASSERT_TRUE(searched) << searched.error().text();
    ASSERT_EQ(keys.size(), 56U);
    EXPECT_EQ(keys.back(), "SUP-56");
    const auto calls = site().Journal("GET", "/rest/servicedeskapi/request");
    ASSERT_EQ(calls.size(), 2U);
    // The parentheses are percent-encoded. The first call has no start parameter; only follow-up
    // pages add one.
    EXPECT_EQ(calls[0].query, "searchTerm=FROM%28d.test%29%28ABC-1%29");
    EXPECT_EQ(calls[1].query, "searchTerm=FROM%28d.test%29%28ABC-1%29&start=50");

    // A callback that returns an error stops the search, and that error comes back unchanged as
    // the search result.
    auto stopped = desk().SearchRequests(
        "FROM", [](const SDRequest&) -> quorvex::Status { return Fail("enough"); });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "enough");
}

// Request type 99 is not on desk 2, so the site refuses with 400. The client logs one message that
// contains the site's own error text. The body it sent holds only the two ids, because no field
// values were set.
TEST_F(SdServiceTest, CreateRefusalIsLoggedAsJiraWroteIt) {
    SDRequest r;
    r.ServiceDeskID = "2";
    r.RequestTypeID = "99";
    log::ScopedCapture capture;
    auto created = desk().Create(r);
    ASSERT_FALSE(created);
    EXPECT_EQ(StatusCodeOf(*created.err), 400);
    const auto messages = capture.Messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(
        messages[0].find("The request type with id '99' does not exist in this service desk."),
        std::string::npos);
    EXPECT_EQ(Json::parse(OnlyRequest(site(), "POST", "/request").body),
              Json({{"serviceDeskId", "2"}, {"requestTypeId", "99"}}));
}

// A non-public comment is sent with no "public" key at all; a public one carries "public": true.
TEST_F(SdServiceTest, CommentsAreSentWithPublicOnlyWhenSet) {
    const std::string id = request("Talk");
    for (bool isPublic : {false, true}) {
        SDComment comment;
        comment.Body = "hello";
        comment.Public = isPublic;
        auto added = desk().AddComment(id, comment);
        ASSERT_TRUE(added) << added.err->text();
        EXPECT_FALSE(added.value.ID.empty());
    }
    const auto calls = site().Journal("POST", "/comment");
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(Json::parse(calls[0].body), Json({{"body", "hello"}}));
    EXPECT_EQ(Json::parse(calls[1].body), Json({{"body", "hello"}, {"public", true}}));
}

// Traces the whole attachment path: a streamed temporary upload to desk 2, then attaching it to
// the request as public, then finding the attachment in the request's fields, then downloading it
// through the customer portal path.
TEST_F(SdServiceTest, TemporaryFileBecomesAPublicAttachmentDownloadedThroughThePortal) {
    const std::string id = request("Files");
    const std::string content = "log line\n";
    std::size_t offset = 0;
    // Copies the next slice of content on each read and returns 0 once everything is delivered,
    // which ends the stream.
    ReadFunc source = [&](std::span<char> buffer) -> Result<std::size_t> {
        const std::size_t n = std::min(buffer.size(), content.size() - offset);
        std::copy_n(content.data() + offset, n, buffer.data());
        offset += n;
        return n;
    };
    auto temp =
        desk().AttachTemporaryFileStreaming("2", source, "[External-Attachment-ID-7] app.log");
    ASSERT_TRUE(temp) << temp.err->text();
    ASSERT_EQ(temp.value.TemporaryAttachments.size(), 1U);
    EXPECT_EQ(temp.value.TemporaryAttachments[0].FileName, "[External-Attachment-ID-7] app.log");
    // Both attachment calls must carry the experimental-API opt-in header.
    EXPECT_EQ(HeaderOf(OnlyRequest(site(), "POST", "attachTemporaryFile"), "X-ExperimentalApi"),
              "opt-in");

    RequestAttachment attach;
    attach.TemporaryAttachmentIds = {temp.value.TemporaryAttachments[0].TemporaryAttachmentID};
    attach.Public = true;
    auto posted = desk().PostAttachments(attach, id);
    ASSERT_TRUE(posted) << posted.err->text();
    const auto attachCall = OnlyRequest(site(), "POST", "/attachment");
    EXPECT_EQ(HeaderOf(attachCall, "X-ExperimentalApi"), "opt-in");
    EXPECT_EQ(Json::parse(attachCall.body)["public"], true);

    SDRequest found;
    // The search returns the request with its field values, which is where
    // GetAttachmentsFromRequestFields looks.
    auto searched = desk().SearchRequests("Files", [&](const SDRequest& r) {
        found = r;
        return quorvex::Status{};
    });
    ASSERT_TRUE(searched);
    const auto attachments = GetAttachmentsFromRequestFields(found);
    ASSERT_EQ(attachments.size(), 1U);
    EXPECT_EQ(attachments[0].Filename, "[External-Attachment-ID-7] app.log");
    auto download = desk().DownloadJSDAttachment(id, attachments[0]);
    ASSERT_TRUE(download) << download.err->text();
    EXPECT_EQ(*http::ReadAll(*download.resp->Body), content);
    // Closes the response body once the content has been read.
    download.resp->Body->Close();
    const auto call = OnlyRequest(site(), "GET", "customershim");
    // The download path repeats the attachment id and ends in an underscore, and the query names
    // the issue the attachment belongs to.
    EXPECT_EQ(call.path,
              "/jira/servicedesk/customershim/secure/attachment/" + attachments[0].ID + "/"
                  + attachments[0].ID + "_");
    EXPECT_EQ(call.query, "fromIssue=" + id);
}

TEST_F(SdServiceTest, RequestTypesAndTheirFields) {
    // The second argument becomes the limit query parameter.
    auto types = desk().GetRequestTypesFromServiceDesk("2", "100");
    ASSERT_TRUE(types) << types.err->text();
    ASSERT_EQ(types.value.Values.size(), 2U);
    EXPECT_EQ(types.value.Values[1].Name, "Report a bug");
    EXPECT_EQ(OnlyRequest(site(), "GET", "/requesttype").query, "limit=100");

    auto fields = desk().GetRequestTypeFields("2", "11");
    ASSERT_TRUE(fields) << fields.err->text();
    EXPECT_EQ(fields.value,
              (std::vector<std::string>{"summary", "description", "attachment", "labels"}));

    // An unknown desk id gives a 404 whose error text includes the site's message.
    auto missing = desk().GetRequestTypesFromServiceDesk("9", "100");
    ASSERT_FALSE(missing);
    EXPECT_EQ(StatusCodeOf(*missing.err), 404);
    EXPECT_NE(missing.err->text().find("The service desk with id '9' does not exist."),
              std::string::npos);
}

// The fault answers with requestTypeFields as a single object instead of a list, so decoding fails
// with the text below.
TEST(SdRequest, GetRequestTypeFieldsRefusesAnAnswerWithoutTheList) {
    jirasim::Fault odd;
    odd.pathPattern = "/field";
    odd.status = 200;
    odd.body = R"({"requestTypeFields": {"fieldId": "summary"}})";
    auto sim = testing::StartSimSite(testing::ServerSeed());
    sim.site->AddFault(odd);
    auto fields = sim.client->ServiceDesk.GetRequestTypeFields("2", "11");
    ASSERT_FALSE(fields);
    EXPECT_TRUE(fields.err->text().starts_with("could not unmarshall the data into map"));
}

// A markup updater that shows what it was asked to rewrite.
class MarkedDescription : public MarkupUpdater {
public:
    std::string UpdateCommentMarkup(const std::string& comment) override { return comment; }

    std::string UpdateDescriptionMarkup() override { return "rewritten"; }
};

// GenerateRequestFromIssue replaces all field values: the "old" entry is gone. It trims the
// summary and appends FROM(D)(ABC-7), and it copies labels only when the last argument is true.
// SetPriority then adds priority as an object holding the id.
TEST(SdRequest, NewRequestContentFromTheSourceIssue) {
    Issue source;
    source.Key = "ABC-7";
    source.Fields.emplace();
    source.Fields->Summary = "  Printer broken \t";
    source.Fields->Labels = {"hw", "floor-2"};
    MarkedDescription markup;

    struct Case {
        bool labels;
        Json values;
    } cases[] = {
        {false, {{"summary", "Printer broken FROM(D)(ABC-7)"}, {"description", "rewritten"}}},
        {true,
         {{"summary", "Printer broken FROM(D)(ABC-7)"},
          {"description", "rewritten"},
          {"labels", {"hw", "floor-2"}}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels);
        SDRequest request;
        request.RequestFieldValues = {{"old", 1}};
        GenerateRequestFromIssue(request, source, "D", markup, c.labels);
        EXPECT_EQ(request.RequestFieldValues, c.values);
        SetPriority(request, "3");
        EXPECT_EQ(request.RequestFieldValues["priority"], Json({{"id", "3"}}));
    }
    // When the field values are in list form, as the site returns them, SetPriority leaves them
    // unchanged.
    SDRequest returned;
    returned.RequestFieldValues = Json::array({{{"fieldId", "summary"}, {"value", "x"}}});
    const Json before = returned.RequestFieldValues;
    SetPriority(returned, "3");
    EXPECT_EQ(returned.RequestFieldValues, before);
}

// Only list-form entries whose fieldId is attachment and whose value is a list give attachments.
// Elements that are not objects, an attachment value that is not a list, the object form and null
// values all give nothing.
TEST(SdRequest, AttachmentsComeOnlyFromTheAttachmentFieldOfTheListForm) {
    struct Case {
        const char* name;
        Json values;
        std::vector<std::string> names;
    } cases[] = {
        {"list form",
         Json::parse(R"([{"fieldId": "summary", "value": "s"},
                         {"fieldId": "attachment", "value": [{"id": "1", "filename": "a.png"},
                                                              "odd", {"id": "2", "filename": "b.log"}]},
                         "odd", {"fieldId": "attachment", "value": "not a list"}])"),
         {"a.png", "b.log"}},
        {"object form", {{"attachment", {{{"id", "1"}, {"filename", "a.png"}}}}}, {}},
        {"nothing", nullptr, {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDRequest request;
        request.RequestFieldValues = c.values;
        std::vector<std::string> names;
        for (const SDAttachment& a : GetAttachmentsFromRequestFields(request)) {
            names.push_back(a.Filename);
        }
        EXPECT_EQ(names, c.names);
    }
}

} // namespace
} // namespace quorvex::jira
