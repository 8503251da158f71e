// IssueConversionService: the issue type conversion through web forms of a Jira Client; it holds
// the client it sends through. Jira's REST interface cannot move an issue between sub-task and
// standard issue, its conversion wizard pages can: the first page of a wizard gives the session
// token and the wizard id, and every later form of that wizard is posted with both. The client
// must keep cookies, or the posts arrive without the session the first page opened.
#pragma once

#include "core/error.hpp"

#include <string>
#include <string_view>

namespace quorvex::jira {

class Client;

// What the first page of a wizard hands to its forms.
struct IssueConversionSession {
    std::string Token; // content of the first element with id "atlassian-token"
    std::string Guid;  // value of the first element with id "guid"
};

// The session data of a first page, read with an HTML parser; an error when either is
// missing or empty (a login or error page in place of the wizard).
Result<IssueConversionSession> extractIssueConversionSessionData(std::string_view html);

// Each form step reports only a request that could not be built or sent: Jira answers a
// refused form with a page, so whether the conversion happened is for the caller to check.
struct IssueConversionService {
    Client* client = nullptr;

    // Sub-task to standard issue.
    Result<IssueConversionSession> OpenConvertSubtaskPage(std::string_view issueID) const;
    quorvex::Status OpenConvertSubtaskSetIssuePage(std::string_view issueID,
                                                   std::string_view issueTypeID,
                                                   const IssueConversionSession& session) const;
    quorvex::Status OpenConvertSubTaskUpdateFieldsPage(std::string_view issueID,
                                                       const IssueConversionSession& session) const;

    // The update-fields step of a conversion into an epic: the epic name, and the epic
    // status left unset ("-1").
    struct EpicFields {
        std::string NameFieldID;
        std::string Name;
        std::string StatusFieldID;
    };

    quorvex::Status OpenConvertSubTaskToEpicUpdateFieldsPage(std::string_view issueID,
                                                             const IssueConversionSession& session,
                                                             const EpicFields& epic) const;
    quorvex::Status OpenConvertSubTaskConvert(std::string_view issueID,
                                              const IssueConversionSession& session) const;

    // Standard issue to sub-task.
    Result<IssueConversionSession> OpenConvertIssuePage(std::string_view issueID) const;
    quorvex::Status OpenConvertIssueSetIssueTypePage(std::string_view issueID,
                                                     std::string_view issueTypeID,
                                                     std::string_view parentKey,
                                                     const IssueConversionSession& session) const;
    quorvex::Status OpenConvertIssueUpdateFieldsPage(std::string_view issueID,
                                                     const IssueConversionSession& session) const;
    quorvex::Status OpenConvertIssueConvert(std::string_view issueID,
                                            const IssueConversionSession& session) const;
};

} // namespace quorvex::jira
