// The conversion web pages: a session, a token and a wizard id on the first page; the
// issue changes only when the whole wizard is walked with the right token.
#include "sim_test_util.hpp"

#include <regex>

namespace quorvex::jirasim::testing {
namespace {

// Holds what the first wizard page hands out: the session cookie as name=value, the
// atlassian-token, and the wizard guid. Every later form post sends all three.
struct Wizard {
    std::string cookie, token, guid;
};

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh site. ABC-3 starts as a Sub-task and ABC-4 as a standard issue,
        // and the forms address them by their numeric ids.
        site = StartSite(ServerSeed());
        client = ClientFor(*site);
        id3 = (*site->Issue("ABC-3"))["id"];
        id4 = (*site->Issue("ABC-4"))["id"];
    }

    Wizard open(const std::string& page, const std::string& id) {
        auto r = client->Get(Path(*site, "/secure/" + page + "?id=" + id).c_str());
        // EXPECT rather than ASSERT, so that a page without a token still returns a Wizard.
        // Callers can then assert on its empty fields.
        EXPECT_EQ(r->status, 200);
        Wizard w;
        std::string cookie = r->get_header_value("Set-Cookie");
        // Set-Cookie attributes are dropped. For example, "JSESSIONID=abc; Path=/" becomes
        // "JSESSIONID=abc", which is the form a Cookie request header takes.
        w.cookie = cookie.substr(0, cookie.find(';'));
        std::smatch m;
        // Token and guid are left empty when the page lacks them. FirstPageOfAWrongIssueHasNoToken
        // relies on that absence.
        if (std::regex_search(
                r->body, m, std::regex("id=\"atlassian-token\"[^>]*content=\"([^\"]*)\""))) {
            w.token = m[1];
        }
        if (std::regex_search(r->body, m, std::regex("id=\"guid\"[^>]*value=\"([^\"]*)\""))) {
            w.guid = m[1];
        }
        return w;
    }

    // Posts one wizard step with the token and guid in front of the step's own fields. The
    // response is ignored: each test judges the outcome by reading the issue back.
    void postForm(const std::string& page, const Wizard& w, const std::string& fields) {
        httplib::Headers headers = {{"Cookie", w.cookie}};
        client->Post(Path(*site, "/secure/" + page).c_str(),
                     headers,
                     "atl_token=" + w.token + "&guid=" + w.guid + "&" + fields,
                     "application/x-www-form-urlencoded");
    }

    std::unique_ptr<Site> site;
    std::unique_ptr<httplib::Client> client;
    std::string id3, id4;
};

TEST_F(ConvertTest, SubtaskBecomesAStandardIssueAfterTheWholeWizard) {
    Wizard w = open("ConvertSubTask.jspa", id3);
    ASSERT_FALSE(w.token.empty());
    ASSERT_FALSE(w.guid.empty());
    ASSERT_TRUE(w.cookie.starts_with("JSESSIONID="));
    // The steps must come in this order: set issue type, update fields, then convert. Issue type
    // 10002 ends as a Task, per the check below.
    postForm(
        "ConvertSubTaskSetIssueType.jspa", w, "Next=Next+%3E%3E&id=" + id3 + "&issuetype=10002");
    postForm("ConvertSubTaskUpdateFields.jspa", w, "Next=Next+%3E%3E&id=" + id3);
    // After the first two steps the issue is still a Sub-task. Only the final Convert step writes
    // the change.
    EXPECT_EQ((*site->Issue("ABC-3"))["fields"]["issuetype"]["name"], "Sub-task");
    postForm("ConvertSubTaskConvert.jspa", w, "Finish=Finish&id=" + id3);
    Json issue = *site->Issue("ABC-3");
    EXPECT_EQ(issue["fields"]["issuetype"]["name"], "Task");
    EXPECT_FALSE(issue["fields"].contains("parent"));
    // The conversion leaves a changelog entry whose first item records the new type name.
    EXPECT_EQ(site->Changelog("ABC-3").back()["items"][0]["toString"], "Task");
}

TEST_F(ConvertTest, StandardIssueBecomesASubtaskOfTheGivenParent) {
    Wizard w = open("ConvertIssue.jspa", id4);
    // Converting to issue type 10003, a Sub-task, needs a parent. parentIssueKey names ABC-2.
    postForm("ConvertIssueSetIssueType.jspa",
             w,
             "Next=Next+%3E%3E&id=" + id4 + "&issuetype=10003&parentIssueKey=ABC-2");
    postForm("ConvertIssueUpdateFields.jspa", w, "Next=Next+%3E%3E&id=" + id4);
    postForm("ConvertIssueConvert.jspa", w, "Finish=Finish&id=" + id4);
    Json issue = *site->Issue("ABC-4");
    EXPECT_EQ(issue["fields"]["issuetype"]["name"], "Sub-task");
    EXPECT_EQ(issue["fields"]["parent"]["key"], "ABC-2");
}

TEST_F(ConvertTest, NothingChangesWithoutTheRightTokenSessionOrOrder) {
    // Each case spoils one thing after the first page is opened. The spoils are a forged token,
    // another session, an unknown guid, or leaving out the UpdateFields step.
    struct Case {
        const char* name;
        std::function<void(Wizard&)> spoil;
        bool skipUpdateFields;
    } cases[] = {
        {"wrong token", [](Wizard& w) { w.token = "forged"; }, false},
        {"no session cookie", [](Wizard& w) { w.cookie = "JSESSIONID=other"; }, false},
        {"unknown wizard", [](Wizard& w) { w.guid = "0000"; }, false},
        {"step skipped", [](Wizard&) {}, true},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Wizard w = open("ConvertSubTask.jspa", id3);
        tc.spoil(w);
        postForm("ConvertSubTaskSetIssueType.jspa",
                 w,
                 "Next=Next+%3E%3E&id=" + id3 + "&issuetype=10002");
        if (!tc.skipUpdateFields) {
            postForm("ConvertSubTaskUpdateFields.jspa", w, "Next=Next+%3E%3E&id=" + id3);
        }
        postForm("ConvertSubTaskConvert.jspa", w, "Finish=Finish&id=" + id3);
        // The SetUp site is shared by all cases, so every spoiled walk must leave ABC-3 a
        // Sub-task. Otherwise later cases would start from a converted issue.
        EXPECT_EQ((*site->Issue("ABC-3"))["fields"]["issuetype"]["name"], "Sub-task");
    }
}

TEST(ConvertForms, NeedAFormBodyTheirButtonAndTheNewTypesRequiredFields) {
    // Checks the form rules of the sub-task wizard when converting to issue type 10000, which the
    // "complete" case shows becomes an Epic.
    struct Case {
        const char* name;
        std::string contentType;
        std::string next;     // the button field of the first two forms
        std::string epicName; // the update-fields form's Epic Name (required for epics)
        const char* wantType;
    };

    // Only "complete" converts. The other cases break one rule each: a JSON body instead of a form
    // body, a missing or other Next button value, a missing Epic Name, or the value -1 as the Epic
    // Name.
    const Case cases[] = {
        {"json body", "application/json", "Next=Next+%3E%3E", "&customfield_10011=Rel", "Sub-task"},
        {"no button",
         "application/x-www-form-urlencoded",
         "",
         "&customfield_10011=Rel",
         "Sub-task"},
        {"other button",
         "application/x-www-form-urlencoded",
         "Next=Cancel",
         "&customfield_10011=Rel",
         "Sub-task"},
        {"epic without a name",
         "application/x-www-form-urlencoded",
         "Next=Next+%3E%3E",
         "",
         "Sub-task"},
        {"epic status unset",
         "application/x-www-form-urlencoded",
         "Next=Next+%3E%3E",
         "&customfield_10011=-1",
         "Sub-task"},
        {"complete",
         "application/x-www-form-urlencoded",
         "Next=Next+%3E%3E",
         "&customfield_10011=Rel",
         "Epic"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A fresh site per case, because the "complete" case really converts ABC-3 and would spoil
        // the cases after it.
        auto site = StartSite(ServerSeed());
        auto http = ClientFor(*site);
        const std::string id = (*site->Issue("ABC-3"))["id"];
        auto first = http->Get(Path(*site, "/secure/ConvertSubTask.jspa?id=" + id).c_str());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            first->body, m, std::regex("id=\"atlassian-token\"[^>]*content=\"([^\"]*)\"")));
        const std::string token = m[1];
        ASSERT_TRUE(
            std::regex_search(first->body, m, std::regex("id=\"guid\"[^>]*value=\"([^\"]*)\"")));
        const std::string guid = m[1];
        std::string cookie = first->get_header_value("Set-Cookie");
        httplib::Headers headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
        // Unlike postForm, this sends the issue id on every step and uses the case's own content
        // type.
        auto post = [&](const std::string& page, const std::string& fields) {
            return http->Post(Path(*site, "/secure/" + page).c_str(),
                              headers,
                              "atl_token=" + token + "&guid=" + guid + "&id=" + id + "&" + fields,
                              tc.contentType.c_str());
        };
        post("ConvertSubTaskSetIssueType.jspa", tc.next + "&issuetype=10000");
        // The UpdateFields response is kept because the missing-name case must find its error
        // message in that page.
        auto fields = post("ConvertSubTaskUpdateFields.jspa", tc.next + tc.epicName);
        post("ConvertSubTaskConvert.jspa", "Finish=Finish");
        Json issue = *site->Issue("ABC-3");
        EXPECT_EQ(issue["fields"]["issuetype"]["name"], tc.wantType);
        if (std::string(tc.name) == "epic without a name") {
            EXPECT_NE(fields->body.find("Epic Name is required."), std::string::npos);
        }
        // A converted epic keeps the Epic Name given in the UpdateFields form.
        if (std::string(tc.wantType) == "Epic") {
            EXPECT_EQ(issue["fields"]["customfield_10011"], "Rel");
        }
    }
}

TEST_F(ConvertTest, FirstPageOfAWrongIssueHasNoToken) {
    // Each first page is opened for the wrong kind of issue or for an id no issue has. The cases
    // are the sub-task wizard on ABC-4, the issue wizard on ABC-3, and id 1. None of them may
    // offer a token or guid to continue with.
    for (const std::string& query : {"ConvertSubTask.jspa?id=" + id4,
                                     "ConvertIssue.jspa?id=" + id3,
                                     std::string("ConvertSubTask.jspa?id=1")}) {
        SCOPED_TRACE(query);
        auto r = client->Get(Path(*site, "/secure/" + query).c_str());
        EXPECT_EQ(r->body.find("atlassian-token"), std::string::npos);
        EXPECT_EQ(r->body.find("id=\"guid\""), std::string::npos);
    }
}

} // namespace
} // namespace quorvex::jirasim::testing
