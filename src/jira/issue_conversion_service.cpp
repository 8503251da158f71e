/*
 * Drives Jira's conversion wizards by fetching and posting HTML pages instead of calling REST
 * endpoints. A first page is fetched with GET through openFirstPage and parsed with libxml2's HTML
 * parser. The token and wizard id are then read from attributes of elements found by id. Each
 * later step starts from wizardForm, adds the step's submit field and any chosen values, and posts
 * the form through postForm, which discards the answer page. The session returned by the first
 * page is the only state the steps share, and callers pass it to every form of the same wizard.
 */
#include "jira/issue_conversion_service.hpp"

#include "core/text.hpp"
#include "http/url.hpp"
#include "jira/client.hpp"

#include <climits>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvex::jira {
namespace {

using Form = std::map<std::string, std::vector<std::string>>;

// The labels are posted as the value of the submit field, as a browser sends the text of the
// button that was clicked.
constexpr const char* kNextButton = "Next >>";
constexpr const char* kFinishButton = "Finish";

// Deleter that lets a unique_ptr own the parsed document, so it is freed on every return path of
// extractIssueConversionSessionData.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// xmlGetProp hands back a copy the caller owns, which must be released with xmlFree.
struct XmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// Returns nullopt when the attribute is absent and an empty string when it is present but empty;
// the text is copied before the libxml2 buffer is freed.
std::optional<std::string> attribute(xmlNode* node, const char* name) {
    std::unique_ptr<xmlChar, XmlFree> value(xmlGetProp(node, BAD_CAST name));
    if (!value) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(value.get()));
}

// The first element in document order whose id is `id`, as a "#id" selector finds it.
xmlNode* firstElementWithID(xmlNode* node, std::string_view id) {
    // Walks the siblings and descends into each one's children before moving to the next sibling,
    // so the first match is in document order; recursion depth follows the nesting depth of the
    // page.
    for (; node != nullptr; node = node->next) {
        // A node without an id yields nullopt, which never equals the wanted id.
        if (node->type == XML_ELEMENT_NODE && attribute(node, "id") == id) {
            return node;
        }
        if (xmlNode* found = firstElementWithID(node->children, id)) {
            return found;
        }
    }
    return nullptr;
}

// Gives an empty string both when no element has the id and when it lacks the attribute; the
// caller treats either as missing data.
std::string attributeOfElement(xmlDoc* doc, std::string_view id, const char* name) {
    xmlNode* element = firstElementWithID(xmlDocGetRootElement(doc), id);
    if (element == nullptr) {
        return {};
    }
    return attribute(element, name).value_or("");
}

// The fields every form of a wizard carries.
Form wizardForm(std::string_view issueID, const IssueConversionSession& session) {
    // Each name maps to a vector so a field could carry several values; every wizard field here
    // has exactly one.
    return {
        {"atl_token", {session.Token}}, {"guid", {session.Guid}}, {"id", {std::string(issueID)}}};
}

Form nextForm(std::string_view issueID, const IssueConversionSession& session) {
    Form form = wizardForm(issueID, session);
    form["Next"] = {kNextButton};
    return form;
}

Form finishForm(std::string_view issueID, const IssueConversionSession& session) {
    Form form = wizardForm(issueID, session);
    form["Finish"] = {kFinishButton};
    return form;
}

// Posts a form and drops the answer page: Jira answers a refused form with a page of its
// own, not with an error status.
quorvex::Status postForm(const Client& client, std::string_view path, const Form& form) {
    // QUORVEX_TRY returns early with the error when the request cannot be built or loaded; a
    // loaded page is ignored whatever it says.
    auto req = QUORVEX_TRY(client.NewPagePostRequest(path, &form));
    QUORVEX_TRY(client.LoadPage(req));
    return {};
}

// Per-wizard settings for openFirstPage; the sub-task wizard wraps its errors with the issue id,
// the issue wizard passes them through unchanged.
struct FirstPage {
    const char* path;        // "%s" takes the issue id
    const char* requestWrap; // nullptr: returned unwrapped
    const char* loadWrap;
};

Result<IssueConversionSession>
openFirstPage(const Client& client, const FirstPage& page, std::string_view issueID) {
    // The id is query-escaped inside the path, while the wrap messages show it as given.
    auto req = client.NewRequest("GET", Sprintf(page.path, http::QueryEscape(issueID)));
    if (!req) {
        return page.requestWrap == nullptr
                   ? Fail(req.error())
                   : Fail(Wrap(Sprintf(page.requestWrap, issueID), std::move(req).error()));
    }
    auto html = client.LoadPage(*req);
    if (!html) {
        return page.loadWrap == nullptr
                   ? Fail(html.error())
                   : Fail(Wrap(Sprintf(page.loadWrap, issueID), std::move(html).error()));
    }
    // A page that loads but lacks the token or wizard id still fails here, in the parse.
    return extractIssueConversionSessionData(*html);
}

} // namespace

Result<IssueConversionSession> extractIssueConversionSessionData(std::string_view html) {
    // htmlReadMemory takes its length as an int, so larger text is refused rather than cut short
    // by the cast.
    if (html.size() > static_cast<size_t>(INT_MAX)) {
        return Fail("the conversion page is too large to parse");
    }
    // RECOVER keeps parsing broken markup, NOERROR and NOWARNING silence the parser's reports,
    // NONET forbids network fetches, and the text is read as UTF-8.
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
        html.data(),
        static_cast<int>(html.size()),
        nullptr,
        "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
    if (!doc) {
        return Fail("unable to parse the conversion page as HTML");
    }
    // Both ids are searched for in the whole document; the token comes from a "content" attribute,
    // the wizard id from a "value" attribute.
    IssueConversionSession session{attributeOfElement(doc.get(), "atlassian-token", "content"),
                                   attributeOfElement(doc.get(), "guid", "value")};
    if (session.Token.empty() || session.Guid.empty()) {
        return Fail("Cannot find token or guid from the initial page load. Conversion is unable to "
                    "proceed.");
    }
    return session;
}

Result<IssueConversionSession>
IssueConversionService::OpenConvertSubtaskPage(std::string_view issueID) const {
    static constexpr FirstPage page{
        "/secure/ConvertSubTask.jspa?id=%s",
        "Unable to create a load the ConvertSubtaskPage for issueId: %s",
        "Unable to load the ConvertSubtaskPage for issueId: %s"};
    return openFirstPage(*client, page, issueID);
}

quorvex::Status IssueConversionService::OpenConvertSubtaskSetIssuePage(
    std::string_view issueID,
    std::string_view issueTypeID,
    const IssueConversionSession& session) const {
    Form form = nextForm(issueID, session);
    // The chosen target issue type travels as the "issuetype" field of the set-type step.
    form["issuetype"] = {std::string(issueTypeID)};
    return postForm(*client, "/secure/ConvertSubTaskSetIssueType.jspa", form);
}

quorvex::Status IssueConversionService::OpenConvertSubTaskUpdateFieldsPage(
    std::string_view issueID, const IssueConversionSession& session) const {
    return postForm(*client, "/secure/ConvertSubTaskUpdateFields.jspa", nextForm(issueID, session));
}

quorvex::Status IssueConversionService::OpenConvertSubTaskToEpicUpdateFieldsPage(
    std::string_view issueID, const IssueConversionSession& session, const EpicFields& epic) const {
    Form form = nextForm(issueID, session);
    // The map's keys are the caller's field ids, so if NameFieldID and StatusFieldID are equal,
    // the "-1" overwrites the epic name.
    form[epic.NameFieldID] = {epic.Name};
    form[epic.StatusFieldID] = {"-1"};
    return postForm(*client, "/secure/ConvertSubTaskUpdateFields.jspa", form);
}

quorvex::Status
IssueConversionService::OpenConvertSubTaskConvert(std::string_view issueID,
                                                  const IssueConversionSession& session) const {
    return postForm(*client, "/secure/ConvertSubTaskConvert.jspa", finishForm(issueID, session));
}

Result<IssueConversionSession>
IssueConversionService::OpenConvertIssuePage(std::string_view issueID) const {
    static constexpr FirstPage page{"/secure/ConvertIssue.jspa?id=%s", nullptr, nullptr};
    return openFirstPage(*client, page, issueID);
}

quorvex::Status IssueConversionService::OpenConvertIssueSetIssueTypePage(
    std::string_view issueID,
    std::string_view issueTypeID,
    std::string_view parentKey,
    const IssueConversionSession& session) const {
    Form form = nextForm(issueID, session);
    form["issuetype"] = {std::string(issueTypeID)};
    // The parent key is sent as given.
    form["parentIssueKey"] = {std::string(parentKey)};
    return postForm(*client, "/secure/ConvertIssueSetIssueType.jspa", form);
}

quorvex::Status IssueConversionService::OpenConvertIssueUpdateFieldsPage(
    std::string_view issueID, const IssueConversionSession& session) const {
    return postForm(*client, "/secure/ConvertIssueUpdateFields.jspa", nextForm(issueID, session));
}

quorvex::Status
IssueConversionService::OpenConvertIssueConvert(std::string_view issueID,
                                                const IssueConversionSession& session) const {
    return postForm(*client, "/secure/ConvertIssueConvert.jspa", finishForm(issueID, session));
}

} // namespace quorvex::jira
