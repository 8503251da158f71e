/*
 * Reads and writes the workflow issue property through the client's issue service. ToJSON and
 * WorkflowIssuePropertyFromJSON turn the value into its stored JSON and back,
 * GetWorkflowIssueProperty fetches and decodes it, and SetWorkflowIssueProperty stamps the clock's
 * time and writes it. Times are stored as RFC 3339 text; to read one back, its zone is rewritten
 * into Jira's colon-less offset form and handed to Time::Parse. A 404 counts as a missing
 * property, whether it arrives as the response or as a status detail inside the error.
 */
#include "workflow/workflow_property.hpp"

#include "core/clock.hpp"
#include "core/text.hpp"
#include "http/http_client.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "workflow/time_text.hpp"

namespace quorvex::workflow {

namespace {

// RFC 3339 ("...Z" or "...+hh:mm") read through Jira's own time form, which writes the
// offset without a colon.
Result<Time> parseRFC3339(const std::string& text) {
    std::string jiraForm = text;
    // A trailing "Z" becomes "+0000", so "...T10:00:00Z" is read as "...T10:00:00+0000".
    if (jiraForm.ends_with('Z')) {
        jiraForm.replace(jiraForm.size() - 1, 1, "+0000");
    } else if (jiraForm.size() > 6 && jiraForm[jiraForm.size() - 3] == ':'
               && (jiraForm[jiraForm.size() - 6] == '+' || jiraForm[jiraForm.size() - 6] == '-')) {
        // The offset's sign sits six characters from the end and its colon three, so "...+05:30"
        // loses the colon and becomes "...+0530".
        jiraForm.erase(jiraForm.size() - 3, 1);
    } else {
        // A zone already written without a colon, such as "-0500", or no zone at all, fails here.
        return Fail(Sprintf("parsing time %s as RFC 3339: no zone", Quote(text)));
    }
    auto parsed = Time::Parse(jiraForm);
    if (!parsed) {
        return Fail(Sprintf("parsing time %s as RFC 3339", Quote(text)));
    }
    return *parsed;
}

// A failed answer may carry the HTTP response, or only an error with a status detail; a 404 in
// either one means not found.
bool isNotFound(const jira::ServiceResult<jira::EntityProperty>& answer) {
    if (answer.resp && answer.resp->StatusCode == 404) {
        return true;
    }
    const auto* status = answer.err ? answer.err->Find<http::StatusDetail>() : nullptr;
    return status != nullptr && status->StatusCode == 404;
}

} // namespace

// lastSyncAtStatus is always written. statusSeenUntil is left out when unset, so the value reads
// back with nullopt.
Json ToJSON(const WorkflowIssuePropertyValue& value) {
    Json out = {{"lastSyncAtStatus", RFC3339UTC(value.LastSyncAtStatus)}};
    if (value.StatusSeenUntil) {
        out["statusSeenUntil"] = RFC3339UTC(*value.StatusSeenUntil);
    }
    return out;
}

// Values written without statusSeenUntil fall back to the machine-time LastSyncAtStatus.
Time StatusSyncedUntil(const WorkflowIssuePropertyValue& value) {
    return value.StatusSeenUntil.value_or(value.LastSyncAtStatus);
}

Result<WorkflowIssuePropertyValue> WorkflowIssuePropertyFromJSON(const Json& value) {
    if (!value.is_object()) {
        return Fail("the value is not an object");
    }
    WorkflowIssuePropertyValue out;
    // A missing or null statusSeenUntil leaves nullopt. It is read first so that it survives the
    // early return below.
    if (const Json* seen = FindMember(value, "statusSeenUntil"); seen && !seen->is_null()) {
        if (!seen->is_string()) {
            return Fail("statusSeenUntil is not a text");
        }
        out.StatusSeenUntil = QUORVEX_TRY(parseRFC3339(seen->get<std::string>()));
    }
    const Json* last = FindMember(value, "lastSyncAtStatus");
    // A missing lastSyncAtStatus is not an error: the field keeps its default zero time.
    if (last == nullptr || last->is_null()) {
        return out;
    }
    if (!last->is_string()) {
        return Fail("lastSyncAtStatus is not a text");
    }
    out.LastSyncAtStatus = QUORVEX_TRY(parseRFC3339(last->get<std::string>()));
    return out;
}

// Three outcomes: no property gives nullopt, any other failed request gives an error, and a stored
// value that cannot be decoded gives an error too.
Result<std::optional<WorkflowIssuePropertyValue>> GetWorkflowIssueProperty(jira::Client& client,
                                                                           std::string_view key) {
    auto answer = client.IssueService.GetIssueProperty(key, kWorkflowIssuePropertyKey);
    if (!answer) {
        if (isNotFound(answer)) {
            return std::nullopt;
        }
        return Fail(Sprintf("failed to get issue property: %v", *answer.err));
    }
    auto value = WorkflowIssuePropertyFromJSON(answer.value.Value);
    if (!value) {
        return Fail(Sprintf("problem unmarshalling value for workflowIssuePropertyValue: %v",
                            value.error()));
    }
    return std::optional<WorkflowIssuePropertyValue>(*value);
}

Result<WorkflowIssuePropertyValue> SetWorkflowIssueProperty(jira::Client& client,
                                                            std::string_view key,
                                                            const Clock& clock,
                                                            const Time& seenUntil) {
    // The clock's time is floored to whole microseconds and given a zero offset, so the stored
    // text is UTC.
    const WorkflowIssuePropertyValue value{
        Time(std::chrono::floor<std::chrono::microseconds>(clock.Now()), std::chrono::minutes(0)),
        seenUntil};
    log::Info(
        Sprintf("setting issue property to (%s) with key (%s)", key, kWorkflowIssuePropertyKey));
    auto written =
        client.IssueService.SetIssueProperty(key, kWorkflowIssuePropertyKey, ToJSON(value));
    if (!written) {
        return Fail(Sprintf("failed to set issue property: %v", *written.err));
    }
    // Returns what was sent, not a re-read of the issue.
    return value;
}

} // namespace quorvex::workflow
