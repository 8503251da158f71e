// Service desk resources: request types, requests found by their marker, comments,
// transitions and attachments through temporary files.
#include "sim_test_util.hpp"

namespace quorvex::jirasim::testing {
namespace {

// Each test gets a fresh site, so issue keys restart and the first request created on SUP is
// SUP-1.
class ServiceDeskTest : public ::testing::Test {
protected:
    // The seed is changed before StartSite because the site is built from it at start. Desk 2 is
    // bound to SUP from the server seed and desk 3 to the OPS project pushed here. Request type 12
    // lists three fields with summary and priority required, which the field and required-field
    // tests rely on.
    void SetUp() override {
        Json seed = ServerSeed();
        // customfield_10050 is the field the tests read back as
        // fields.customfield_10050.requestType on created issues.
        seed["fields"].push_back({{"id", "customfield_10050"},
                                  {"name", "Customer Request Type"},
                                  {"schema",
                                   {{"type", "sd-customerrequesttype"},
                                    {"custom", "com.atlassian.servicedesk:vp-origin"}}}});
        seed["projects"].push_back(
            {{"key", "OPS"}, {"name", "Operations"}, {"projectTypeKey", "service_desk"}});
        seed["serviceDesks"] = Json::parse(R"([{"id": "2", "project": "SUP", "requestTypes": [
            {"id": "11", "name": "Get IT help", "issueType": "Task"},
            {"id": "12", "name": "Report a bug", "issueType": "Bug", "fields": ["summary", "description", "priority"],
             "requiredFields": ["summary", "priority"]}]},
            {"id": "3", "project": "OPS", "requestTypes": [{"id": "21", "name": "Ops", "issueType": "Task"}]}])");
        // StartSite records a test failure and yields nullptr if the site refuses the seed.
        site = StartSite(seed);
        client = ClientFor(*site);
        // set_default_headers replaces the whole default set, so tests that later add
        // X-Atlassian-Token must repeat the opt-in header in the same call.
        client->set_default_headers({{"X-ExperimentalApi", "opt-in"}});
    }

    // Path puts the site's context path ("/jira" for the server seed) in front, so callers give
    // only the REST part.
    httplib::Result get(const std::string& rest) { return client->Get(Path(*site, rest).c_str()); }

    httplib::Result post(const std::string& rest, const Json& body) {
        // The body is sent as dumped JSON through the fixture client, so it carries the default
        // headers and alice's basic auth.
        return client->Post(Path(*site, rest).c_str(), body.dump(), "application/json");
    }

    // Creates a request of type 11 ("Get IT help") on desk 2 and returns its issue key. A wrong
    // status is only an EXPECT failure reported with the body; the key is still read from the
    // answer.
    std::string createRequest(const std::string& summary) {
        auto r = post("/rest/servicedeskapi/request",
                      {{"serviceDeskId", "2"},
                       {"requestTypeId", "11"},
                       {"requestFieldValues", {{"summary", summary}, {"description", "d"}}}});
        EXPECT_EQ(r->status, 201) << r->body;
        return BodyOf(r)["issueKey"];
    }

    std::unique_ptr<Site> site;
    std::unique_ptr<httplib::Client> client;
};

// Desk 2 has two request types, so limit=1 gives a size of 1 with isLastPage false. The fields of
// type 12 come in seed order (summary, description, priority), so index 2 is the required
// priority. Desk 9 is not seeded and gives 404.
TEST_F(ServiceDeskTest, RequestTypesAndTheirFields) {
    Json types = BodyOf(get("/rest/servicedeskapi/servicedesk/2/requesttype?limit=1"));
    EXPECT_EQ(types["size"], 1);
    EXPECT_EQ(types["isLastPage"], false);
    EXPECT_EQ(types["values"][0]["name"], "Get IT help");
    Json fields = BodyOf(get("/rest/servicedeskapi/servicedesk/2/requesttype/12/field"));
    ASSERT_EQ(fields["requestTypeFields"].size(), 3u);
    EXPECT_EQ(fields["requestTypeFields"][2]["fieldId"], "priority");
    EXPECT_EQ(fields["requestTypeFields"][2]["required"], true);
    EXPECT_EQ(get("/rest/servicedeskapi/servicedesk/9/requesttype")->status, 404);
}

// Both requests carry a marker in the summary that differs only in the referenced key. The search
// must return just the one matching ABC-7, with its desk, type, initial status Open and a jiraRest
// link built from the numeric issue id rather than the key.
TEST_F(ServiceDeskTest, CreatedRequestIsFoundByItsMarker) {
    std::string key = createRequest("Printer broken FROM(example.com)(ABC-7)");
    EXPECT_EQ(key, "SUP-1");
    Json issue = *site->Issue(key);
    EXPECT_EQ(issue["fields"]["issuetype"]["name"], "Task");
    EXPECT_EQ(issue["fields"]["customfield_10050"]["requestType"]["name"], "Get IT help");
    createRequest("Other FROM(example.com)(ABC-8)");
    httplib::Params params = {{"searchTerm", "FROM(example.com)(ABC-7)"}};
    // The params overload lets httplib encode the parentheses of the search term in the query
    // string.
    Json found = BodyOf(client->Get(
        Path(*site, "/rest/servicedeskapi/request").c_str(), params, httplib::Headers{}));
    ASSERT_EQ(found["values"].size(), 1u);
    const Json& req = found["values"][0];
    EXPECT_EQ(req["issueKey"], "SUP-1");
    EXPECT_EQ(req["requestTypeId"], "11");
    EXPECT_EQ(req["serviceDeskId"], "2");
    EXPECT_EQ(req["currentStatus"]["status"], "Open");
    EXPECT_EQ(req["requestFieldValues"][0]["fieldId"], "summary");
    EXPECT_EQ(req["_links"]["jiraRest"],
              site->BaseURL() + "/rest/api/2/issue/" + issue["id"].get<std::string>());
}

// SCOPED_TRACE labels a failure with the expected message. ASSERT on the status stops the loop at
// the first case that is not refused. The third case gives only summary to type 12, so priority is
// the missing required field.
TEST_F(ServiceDeskTest, CreateChecksDeskTypeAndRequiredFields) {
    struct Case {
        Json body;
        const char* message;
    } cases[] = {
        {{{"serviceDeskId", "9"}, {"requestTypeId", "11"}},
         "The service desk with id '9' does not exist."},
        {{{"serviceDeskId", "2"}, {"requestTypeId", "99"}},
         "The request type with id '99' does not exist in this service desk."},
        {{{"serviceDeskId", "2"},
          {"requestTypeId", "12"},
          {"requestFieldValues", {{"summary", "x"}}}},
         "Field 'priority' is required."},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.message);
        auto r = post("/rest/servicedeskapi/request", tc.body);
        ASSERT_EQ(r->status, 400);
        EXPECT_EQ(BodyOf(r)["errorMessage"], tc.message);
    }
}

// public is n != 1, so only c1 is private. Page one (start 0, limit 2) holds c0 and c1, with the
// private one at index 1, and isLastPage is false because c2 remains. Page two starts at 2 and
// holds only c2, which makes it the last page.
TEST_F(ServiceDeskTest, CommentsArePagedWithIsLastPage) {
    std::string key = createRequest("Many comments");
    for (int n = 0; n < 3; ++n) {
        Json body = {{"body", "c" + std::to_string(n)}, {"public", n != 1}};
        ASSERT_EQ(post("/rest/servicedeskapi/request/" + key + "/comment", body)->status, 201);
    }
    Json first = BodyOf(get("/rest/servicedeskapi/request/" + key + "/comment?limit=2&start=0"));
    EXPECT_EQ(first["isLastPage"], false);
    EXPECT_EQ(first["values"][1]["public"], false);
    EXPECT_EQ(first["values"][0]["author"]["key"], "alice");
    // created is expected to be an object with a "jira" member, not a plain string.
    EXPECT_TRUE(first["values"][0]["created"].contains("jira"));
    Json last = BodyOf(get("/rest/servicedeskapi/request/" + key + "/comment?limit=2&start=2"));
    EXPECT_EQ(last["isLastPage"], true);
    EXPECT_EQ(last["values"][0]["body"], "c2");
}

// The plain client authenticates but lacks the opt-in header, so the site refuses with 412. A
// request starts in status 1 (Open). Transition 31 only leaves status 5, so it gives 400.
// Transition 11 goes from 1 to 3, so it gives 204 and the issue shows In Progress.
TEST_F(ServiceDeskTest, TransitionsNeedTheExperimentalHeader) {
    std::string key = createRequest("Move me");
    httplib::Client plain("127.0.0.1", site->Port());
    plain.set_basic_auth("alice", "alice-pw");
    auto refused =
        plain.Post(Path(*site, "/rest/servicedeskapi/request/" + key + "/transition").c_str(),
                   R"({"id":"11"})",
                   "application/json");
    EXPECT_EQ(refused->status, 412);
    EXPECT_EQ(post("/rest/servicedeskapi/request/" + key + "/transition", {{"id", "31"}})->status,
              400);
    EXPECT_EQ(post("/rest/servicedeskapi/request/" + key + "/transition", {{"id", "11"}})->status,
              204);
    EXPECT_EQ((*site->Issue(key))["fields"]["status"]["name"], "In Progress");
}

// An upload needs both opt-in headers, so the defaults are reset here with the token header added.
TEST_F(ServiceDeskTest, TemporaryFilesBecomeRequestAttachments) {
    std::string key = createRequest("With a file");
    client->set_default_headers(
        {{"X-ExperimentalApi", "opt-in"}, {"X-Atlassian-Token", "nocheck"}});
    httplib::MultipartFormDataItems items = {
        {"file", "log line\n", "app.log", "application/octet-stream"}};
    auto temp = client->Post(
        Path(*site, "/rest/servicedeskapi/servicedesk/2/attachTemporaryFile").c_str(), items);
    ASSERT_EQ(temp->status, 201);
    Json temps = BodyOf(temp)["temporaryAttachments"];
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0]["fileName"], "app.log");
    // Uploading only creates a temporary file; nothing hangs on the request until the attachment
    // post names its id.
    EXPECT_TRUE(site->Attachments(key).empty());
    auto attached =
        post("/rest/servicedeskapi/request/" + key + "/attachment",
             {{"temporaryAttachmentIds", {temps[0]["temporaryAttachmentId"]}}, {"public", true}});
    ASSERT_EQ(attached->status, 201);
    EXPECT_EQ(BodyOf(attached)["attachments"]["values"][0]["filename"], "app.log");
    auto stored = site->Attachments(key);
    ASSERT_EQ(stored.size(), 1u);
    std::string id = stored[0]["id"];
    Json request = BodyOf(get("/rest/servicedeskapi/request/" + key));
    // After summary and description, the attachment list appears as the third request field value.
    EXPECT_EQ(request["requestFieldValues"][2]["fieldId"], "attachment");
    EXPECT_EQ(request["requestFieldValues"][2]["value"][0]["filename"], "app.log");
    // The portal download path repeats the attachment id with a trailing underscore and names the
    // owning issue by id in fromIssue.
    auto down = get("/servicedesk/customershim/secure/attachment/" + id + "/" + id
                    + "_?fromIssue=" + request["issueId"].get<std::string>());
    ASSERT_EQ(down->status, 200);
    EXPECT_EQ(down->body, "log line\n");
    // An id written as a literal rather than taken from an upload answer is refused with 400.
    EXPECT_EQ(post("/rest/servicedeskapi/request/" + key + "/attachment",
                   {{"temporaryAttachmentIds", {"temp1"}}})
                  ->status,
              400);
}

// labels is not among type 11's fields, so the create is refused with a message naming it.
// requestFieldValues given as an array instead of an object is refused as well.
TEST_F(ServiceDeskTest, RequestFieldsMustBelongToTheRequestType) {
    auto r = post("/rest/servicedeskapi/request",
                  {{"serviceDeskId", "2"},
                   {"requestTypeId", "11"},
                   {"requestFieldValues", {{"summary", "s"}, {"labels", {"x"}}}}});
    ASSERT_EQ(r->status, 400);
    EXPECT_EQ(BodyOf(r)["errorMessage"], "The field 'labels' is not valid for this request type.");
    EXPECT_EQ(post("/rest/servicedeskapi/request",
                   {{"serviceDeskId", "2"},
                    {"requestTypeId", "11"},
                    {"requestFieldValues", Json::array({"summary"})}})
                  ->status,
              400);
}

// Request types can be set on a plain issue create through customfield_10050. Names match without
// regard to case, the id string "11" also matches, and an unknown name is refused with an error
// under that field's key.
TEST_F(ServiceDeskTest, RequestTypeFieldShowsTheIssuesRequestType) {
    struct Case {
        const char* name;
        Json value;
        const char* shown; // request type name, or nullptr when the create is refused
    } cases[] = {
        {"by name in any case", "report a BUG", "Report a bug"},
        {"by id", "11", "Get IT help"},
        {"unknown", "Order a pony", nullptr},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto r = post("/rest/api/2/issue",
                      {{"fields",
                        {{"project", {{"key", "SUP"}}},
                         {"issuetype", {{"name", "Task"}}},
                         {"summary", tc.name},
                         {"customfield_10050", tc.value}}}});
        if (tc.shown == nullptr) {
            ASSERT_EQ(r->status, 400);
            EXPECT_EQ(BodyOf(r)["errors"]["customfield_10050"],
                      "The request type 'Order a pony' does not exist in this project.");
            continue;
        }
        ASSERT_EQ(r->status, 201) << r->body;
        const Json field =
            (*site->Issue(BodyOf(r)["key"].get<std::string>()))["fields"]["customfield_10050"];
        EXPECT_EQ(field["requestType"]["name"], tc.shown);
        // SUP's issues resolve request types against desk 2, the desk bound to SUP.
        EXPECT_EQ(field["requestType"]["serviceDeskId"], "2");
    }
    // Site::CreateIssue takes the request type by name, and "Report a bug" resolves to id 12.
    // ABC-1 sits in a project without a desk, so its field stays null.
    auto seeded = site->CreateIssue(
        {{"project", "SUP"}, {"summary", "seeded"}, {"requestType", "Report a bug"}});
    ASSERT_TRUE(seeded) << seeded.error().text();
    EXPECT_EQ((*site->Issue(*seeded))["fields"]["customfield_10050"]["requestType"]["id"], "12");
    EXPECT_TRUE((*site->Issue("ABC-1"))["fields"]["customfield_10050"].is_null());
}

TEST_F(ServiceDeskTest, AttachedFilesAreAnnouncedByNameInAPublicComment) {
    std::string key = createRequest("With files");
    client->set_default_headers(
        {{"X-ExperimentalApi", "opt-in"}, {"X-Atlassian-Token", "nocheck"}});
    Json ids = Json::array();
    // Each upload yields one temporary file, and its id is collected in upload order.
    for (const char* name : {"shot.png", "app.log"}) {
        httplib::MultipartFormDataItems items = {{"file", "x", name, "application/octet-stream"}};
        auto temp = client->Post(
            Path(*site, "/rest/servicedeskapi/servicedesk/2/attachTemporaryFile").c_str(), items);
        ASSERT_EQ(temp->status, 201);
        ids.push_back(BodyOf(temp)["temporaryAttachments"][0]["temporaryAttachmentId"]);
    }
    auto attached = post("/rest/servicedeskapi/request/" + key + "/attachment",
                         {{"temporaryAttachmentIds", ids}, {"public", true}});
    ASSERT_EQ(attached->status, 201);
    // Attaching publicly adds a comment with one line per file, in id order. The .png is written
    // in the !name|thumbnail! form and the .log in the [^name] form.
    EXPECT_EQ(BodyOf(attached)["comment"]["body"], "!shot.png|thumbnail!\n[^app.log]");
    EXPECT_EQ(BodyOf(attached)["comment"]["public"], true);
}

// Jira keeps a temporary file for the desk it was uploaded to, wants both opt-in headers
// for the upload, a boolean "public" with the ids, and serves the portal download only for
// the request the file hangs on.
TEST_F(ServiceDeskTest, TemporaryFilesAndPortalDownloadsAreRefusedOutsideTheirPlace) {
    const std::string key = createRequest("Strict");
    const httplib::Headers both = {{"X-ExperimentalApi", "opt-in"},
                                   {"X-Atlassian-Token", "nocheck"}};
    // Headers are passed per call so that each check can vary one of them.
    auto upload = [&](const std::string& desk, const httplib::Headers& headers) {
        httplib::MultipartFormDataItems items = {{"file", "bytes", "a.txt", "text/plain"}};
        return client->Post(
            Path(*site, "/rest/servicedeskapi/servicedesk/" + desk + "/attachTemporaryFile")
                .c_str(),
            headers,
            items);
    };
    // A wrong opt-in value gives 412, a wrong token gives 403, and an unknown desk (9) gives 404.
    EXPECT_EQ(upload("2", {{"X-Atlassian-Token", "nocheck"}, {"X-ExperimentalApi", "no"}})->status,
              412);
    EXPECT_EQ(upload("2", {{"X-ExperimentalApi", "opt-in"}, {"X-Atlassian-Token", "x"}})->status,
              403);
    EXPECT_EQ(upload("9", both)->status, 404);
    // An upload to desk 3 gives a file owned by the OPS desk, which an attach to a SUP request
    // must refuse.
    auto temporaryID = [&](const std::string& desk) -> std::string {
        auto r = upload(desk, both);
        return BodyOf(r)["temporaryAttachments"][0]["temporaryAttachmentId"];
    };
    const std::string own = temporaryID("2");
    const std::string otherDesk = temporaryID("3");
    const std::string attach = "/rest/servicedeskapi/request/" + key + "/attachment";

    struct Case {
        const char* name;
        Json body;
    } refused[] = {
        {"no public flag", {{"temporaryAttachmentIds", {own}}}},
        {"public as text", {{"temporaryAttachmentIds", {own}}, {"public", "true"}}},
        {"ids not a list", {{"temporaryAttachmentIds", own}, {"public", true}}},
        {"file of another desk", {{"temporaryAttachmentIds", {otherDesk}}, {"public", true}}},
    };

    // Each body breaks one rule: public missing, public as a string, ids not a list, or a file
    // from another desk. All of them must give 400.
    for (const Case& tc : refused) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(post(attach, tc.body)->status, 400);
    }
    // Confirms that none of the refused posts attached anything before the valid attach is tried.
    ASSERT_TRUE(site->Attachments(key).empty());
    auto attached = post(attach, {{"temporaryAttachmentIds", {own}}, {"public", false}});
    ASSERT_EQ(attached->status, 201) << attached->body;
    // A private attach adds no comment, and the consumed temporary id cannot be attached a second
    // time.
    EXPECT_FALSE(BodyOf(attached).contains("comment")) << "no announcement of a private file";
    EXPECT_EQ(post(attach, {{"temporaryAttachmentIds", {own}}, {"public", true}})->status, 400)
        << "a temporary file is attached once";

    // at(0) throws if no attachment was stored, which ends the test.
    const std::string id = site->Attachments(key).at(0)["id"];
    const std::string requestID = (*site->Issue(key))["id"];
    const std::string otherID = (*site->Issue(createRequest("Other")))["id"];
    const std::string download =
        "/servicedesk/customershim/secure/attachment/" + id + "/" + id + "_";
    // The file is served only when fromIssue is the id of the request it hangs on. A missing or
    // different issue id gives 404, as does a file added directly to ABC-1, whose project has no
    // desk, even with its own issue id.
    EXPECT_EQ(get(download + "?fromIssue=" + requestID)->body, "bytes");
    EXPECT_EQ(get(download)->status, 404);
    EXPECT_EQ(get(download + "?fromIssue=" + otherID)->status, 404);
    const std::string plainID = (*site->Issue("ABC-1"))["id"];
    const std::string plainFile = *site->AddAttachment("ABC-1", "p.txt", "p");
    EXPECT_EQ(get("/servicedesk/customershim/secure/attachment/" + plainFile + "/" + plainFile
                  + "_?fromIssue=" + plainID)
                  ->status,
              404)
        << "the portal shows requests only";
}

} // namespace
} // namespace quorvex::jirasim::testing
