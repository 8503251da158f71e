/*
 * Builds target-issue values from the configuration's mapping sections: user references for people
 * fields, and the epic name and link of a source issue. applyPeopleFields drives the people step.
 * It asks getUserFieldMapping for mapped users, which reads serverTo.userFieldMapping through
 * GetUserFieldMap and resolves each entry through mappedUser and GetConfigMapping, and writes them
 * into payload["fields"]. Only when that call returns nullopt does it fall back to SyncAssignee
 * and SyncReporter, which copy the source users. The reference key ("id" or "name") follows the
 * target's isCloud flag, while the identifier read from a source user follows the source's flag.
 */
#include "fields/field_mapping.hpp"

#include "config/config.hpp"
#include "config/value_mapping.hpp"
#include "core/text.hpp"
#include "jira/records.hpp"
#include "log/logger.hpp"

#include <algorithm>
#include <cctype>

namespace quorvex::fields {

namespace {

// The value stored under a dotted key path of the loaded configuration (null when absent).
Json configValue(const config::Settings& settings, std::string_view path) {
    // An absent path yields a null Json, which GetUserFieldMap rejects because it is not an
    // object.
    return settings.Get(path).value_or(Json());
}

// The key follows the target server, but identifier is already the mapped target-side value.
Json userReference(const config::Config& conf, const std::string& identifier) {
    return Json{{conf.serverTo.isCloud ? "id" : "name", identifier}};
}

// Mapped user for one of the "reporter"/"assignee" sub-sections; logs why an entry is left out.
std::optional<std::pair<std::string, Json>> mappedUser(const config::Config& conf,
                                                       const config::Settings& settings,
                                                       std::string_view field,
                                                       const jira::User& sourceUser) {
    // For field "assignee" this reads serverTo.userFieldMapping.assignee.fieldTo, the target field
    // id the user is written into.
    auto fieldTo =
        GetConfigMapping(settings, Sprintf("%s.userFieldMapping.%s.fieldTo", "serverTo", field));
    // Each failure is logged at Info level and drops only this sub-section's entry, not the whole
    // mapping.
    if (!fieldTo) {
        log::Info(fieldTo.error().text());
        return std::nullopt;
    }
    auto identifier = GetUserIdentifierValue(conf.serverFrom, sourceUser);
    if (!identifier) {
        log::Info(identifier.error().text());
        return std::nullopt;
    }
    // The source identifier becomes the last path segment; an identifier "abc" reads
    // serverTo.userFieldMapping.assignee.userMapping.abc.
    auto targetUser = GetConfigMapping(
        settings, Sprintf("%s.userFieldMapping.%s.userMapping.%s", "serverTo", field, *identifier));
    if (!targetUser) {
        log::Info(targetUser.error().text());
        return std::nullopt;
    }
    return std::pair{*fieldTo, userReference(conf, *targetUser)};
}

// The identifier is read by the source server's flag and written under the target server's
// reference key. With unsetAsMinusOne, an absent user still writes a value.
void copyUser(const config::Config& conf,
              const std::optional<jira::User>& user,
              std::string_view member,
              bool unsetAsMinusOne,
              Json& payload) {
    const char* referenceKey = conf.serverTo.isCloud ? "id" : "name";
    if (!user) {
        if (unsetAsMinusOne) {
            // "-1" asks Jira to leave the issue unassigned.
            payload["fields"][std::string(member)] = Json{{referenceKey, "-1"}};
        }
        return;
    }
    auto identifier = GetUserIdentifierValue(conf.serverFrom, *user);
    // A user without an identifier is logged and nothing is written for this member, even when
    // unsetAsMinusOne is set.
    if (!identifier) {
        log::Info(identifier.error().text());
        return;
    }
    payload["fields"][std::string(member)] = Json{{referenceKey, *identifier}};
}

} // namespace

// An empty identifier is an error naming the user's email, the server host and its isCloud flag.
Result<std::string> GetUserIdentifierValue(const config::Server& server, const jira::User& user) {
    const std::string& identifier = server.isCloud ? user.AccountID : user.Name;
    if (identifier.empty()) {
        return Fail(Sprintf(
            "cannot get user identifier value for user (%s) check your server (%s) isCloud (%v).",
            user.EmailAddress,
            server.host,
            server.isCloud));
    }
    return identifier;
}

Result<Json> GetUserFieldMap(const config::Settings& settings) {
    Json section = configValue(settings, "serverTo.userFieldMapping");
    // Both a missing section (null) and an empty object fail, so getUserFieldMapping returns
    // nullopt and the fallback runs.
    if (!section.is_object() || section.empty()) {
        return Fail("user field mapping is empty");
    }
    return section;
}

Result<std::string> GetConfigMapping(const config::Settings& settings, std::string_view path) {
    // The error message names the full dotted path that gave empty text.
    const std::string value = config::MappedText(configValue(settings, path));
    if (value.empty()) {
        return Fail(Sprintf(
            "mapped value not found for the mapping '%s'. check the configuration userFieldMapping",
            path));
    }
    return value;
}

std::optional<std::map<std::string, Json>> getUserFieldMapping(const config::Config& conf,
                                                               const config::Settings& settings,
                                                               const jira::Issue& source) {
    // A disabled mapping returns nullopt, which sends applyPeopleFields to the fallback copies.
    if (!conf.serverTo.userMappingEnabled) {
        return std::nullopt;
    }
    auto section = GetUserFieldMap(settings);
    if (!section) {
        log::Info("error getting user field mapping: " + section.error().text());
        return std::nullopt;
    }
    std::map<std::string, Json> result;
    // Keys other than "reporter" and "assignee" are ignored. A reporter key without a source
    // reporter is skipped silently, while a missing assignee is logged. The map can come back
    // empty, which is not nullopt, so nothing is written and the fallback does not run.
    for (const auto& [key, unused] : section->items()) {
        std::optional<std::pair<std::string, Json>> entry;
        if (key == "reporter" && jira::IssueFieldsOf(source).Reporter) {
            entry = mappedUser(conf, settings, key, *jira::IssueFieldsOf(source).Reporter);
        } else if (key == "assignee") {
            if (!jira::IssueFieldsOf(source).Assignee) {
                log::Info(
                    "info: user mapping cannot sync assignee. assignee from source is not set");
                continue;
            }
            entry = mappedUser(conf, settings, key, *jira::IssueFieldsOf(source).Assignee);
        }
        if (entry) {
            // When both sub-sections name the same fieldTo, the entry visited later wins. Keys are
            // visited in sorted order, so "reporter" overrides "assignee".
            result.insert_or_assign(entry->first, entry->second);
        }
    }
    return result;
}

void SyncAssignee(const config::Config& conf, const jira::Issue& source, Json& payload) {
    // A source without an assignee writes {"…": "-1"}, unassigning the target rather than leaving
    // the field out.
    if (conf.serverFrom.syncPeopleFields.assignee) {
        copyUser(conf, jira::IssueFieldsOf(source).Assignee, "assignee", true, payload);
    }
}

// An issue without reporter has no value Jira would accept for one, so nothing is written.
void SyncReporter(const config::Config& conf, const jira::Issue& source, Json& payload) {
    if (conf.serverFrom.syncPeopleFields.reporter) {
        copyUser(conf, jira::IssueFieldsOf(source).Reporter, "reporter", false, payload);
    }
}

void applyPeopleFields(const config::Config& conf,
                       const config::Settings& settings,
                       const jira::Issue& source,
                       Json& payload,
                       bool newIssue) {
    // Any returned map, even an empty one, ends the step here.
    if (auto mapping = getUserFieldMapping(conf, settings, source)) {
        for (const auto& [fieldID, reference] : *mapping) {
            log::Info(Sprintf("info: user mapping %s - %s", fieldID, FormatMapValue(reference)));
            payload["fields"][fieldID] = reference;
        }
        return;
    }
    // newIssue only decides whether the fallback is announced; both copies run either way.
    if (newIssue) {
        log::Info(
            "userFieldMapping is empty. this will try to use the syncPeopleFields config will "
            "be used as fallback if it is enabled");
    }
    SyncAssignee(conf, source, payload);
    SyncReporter(conf, source, payload);
}

// Entries are separated by single spaces with none trailing; an empty object gives "map[]".
std::string FormatMapValue(const Json& object) {
    std::string out = "map[";
    bool first = true;
    for (const auto& [key, value] : object.items()) { // nlohmann::json keeps keys sorted
        out += first ? "" : " ";
        out += key + ":" + JSONText(value);
        first = false;
    }
    return out + "]";
}

EpicInfo EpicService::GetEpicInfo(const jira::Issue& source,
                                  const jira::CustomFields& customFields) const {
    EpicInfo info;
    // A sub-task gets neither an epic name nor a link.
    if (jira::IssueFieldsOf(source).Type.Subtask) {
        return info;
    }
    if (m_conf.serverFrom.isCloud) {
        // On a Cloud source an epic's name is taken to be its issue key. The link is the key of
        // any parent, not only an epic parent.
        if (jira::IssueFieldsOf(source).Type.Name == "Epic") {
            info.EpicName = source.Key;
        }
        if (jira::IssueFieldsOf(source).Parent) {
            info.EpicLink = jira::IssueFieldsOf(source).Parent->Key;
        }
        return info;
    }
    // On a Server source both values come from the configured custom field ids; a missing or
    // non-string value gives empty text.
    const auto textValue = [&](const std::string& fieldID) -> std::string {
        const auto it = customFields.find(fieldID);
        return it != customFields.end() && it->second.is_string() ? it->second.get<std::string>()
                                                                  : std::string();
    };
    info.EpicName = textValue(m_conf.serverFrom.customFields.epicName);
    info.EpicLink = textValue(m_conf.serverFrom.customFields.epicLink);
    return info;
}

} // namespace quorvex::fields
