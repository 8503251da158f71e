/*
 * Reads and writes the pair state kept in a source issue's sync property, and tells whether anyone
 * but the tool wrote to an issue since a given time. RecordedPairState accepts a state only when
 * all three members are present and usable. ChangedByOthersSince leans toward true wherever the
 * read carries too little to be sure, so doubt leads to a full sync rather than a skipped one.
 */
#include "run/pair_state.hpp"

#include "core/text.hpp"

namespace quorvex::run {

namespace {

// A missing or non-string member fails; otherwise Time::Parse's result, error or time, passes
// through.
Result<Time> timeMember(const Json& object, std::string_view name) {
    auto it = object.find(std::string(name));
    if (it == object.end() || !it->is_string()) {
        return Fail(Sprintf("no %s", name));
    }
    return Time::Parse(it->get<std::string>());
}

// Whether a record made at the given text time (Jira's form) is newer than since; a time that
// cannot be read counts as newer.
bool newer(std::string_view text, const Time& since) {
    // A text that cannot be parsed counts as newer, so a doubtful time reports a change.
    auto when = Time::Parse(text);
    return !when || *when > since;
}

} // namespace

Json ToJSON(const PairState& state) {
    return {{"targetKey", state.targetKey},
            {"sourceUpdated", state.sourceUpdated.Format()},
            {"targetUpdated", state.targetUpdated.Format()}};
}

std::optional<PairState> RecordedPairState(const jira::Issue& source) {
    auto property = source.Properties.find(std::string(kSyncIssuePropertyKey));
    if (property == source.Properties.end() || !property->second.is_object()) {
        return std::nullopt;
    }
    auto state = property->second.find(std::string(kPairStateMember));
    if (state == property->second.end() || !state->is_object()) {
        return std::nullopt;
    }
    auto key = state->find("targetKey");
    auto sourceUpdated = timeMember(*state, "sourceUpdated");
    auto targetUpdated = timeMember(*state, "targetUpdated");
    // Zero times are refused as well, like one taken from UpdatedOf on an answer without fields.
    if (key == state->end() || !key->is_string() || key->get<std::string>().empty()
        || !sourceUpdated || !targetUpdated || sourceUpdated->IsZero() || targetUpdated->IsZero()) {
        return std::nullopt;
    }
    return PairState{key->get<std::string>(), *sourceUpdated, *targetUpdated};
}

Time UpdatedOf(const jira::Issue& issue) {
    return issue.Fields ? issue.Fields->Updated : Time();
}

// An account id on either side decides alone: a record with only an id never matches one with only
// a key. Two records that carry no id, key or name never match.
bool SameAccount(const jira::User& a, const jira::User& b) {
    if (!a.AccountID.empty() || !b.AccountID.empty()) {
        return a.AccountID == b.AccountID;
    }
    if (!a.Key.empty() || !b.Key.empty()) {
        return a.Key == b.Key;
    }
    return !a.Name.empty() && a.Name == b.Name;
}

bool ChangedByOthersSince(const jira::Issue& issue, const Time& since, const jira::User& self) {
    if (issue.Changelog) {
        for (const jira::History& h : issue.Changelog->Histories) {
            // Only histories strictly after since count, and only when their author is not self.
            if (h.Created > since && !SameAccount(h.Author, self)) {
                return true;
            }
        }
    }
    if (!issue.Fields) {
        // With no fields, comments and attachments cannot be checked, so a change is assumed.
        return true;
    }
    if (const auto& comments = issue.Fields->Comments) {
        // Comments beyond the page the read carried cannot be looked at.
        if (comments->Total > static_cast<int>(comments->Comments.size())) {
            return true;
        }
        for (const jira::Comment& c : comments->Comments) {
            // A comment counts as edited when any update-author identity is present; its editor
            // must then be self as well.
            const bool edited = !c.UpdateAuthor.AccountID.empty() || !c.UpdateAuthor.Key.empty()
                                || !c.UpdateAuthor.Name.empty();
            const bool byOther =
                !SameAccount(c.Author, self) || (edited && !SameAccount(c.UpdateAuthor, self));
            if (byOther && (newer(c.Created, since) || newer(c.Updated, since))) {
                return true;
            }
        }
    }
    for (const jira::Attachment& a : issue.Fields->Attachments) {
        // An attachment with no author counts as written by someone else.
        const bool byOther = !a.Author || !SameAccount(*a.Author, self);
        if (byOther && newer(a.Created, since)) {
            return true;
        }
    }
    return false;
}

} // namespace quorvex::run
