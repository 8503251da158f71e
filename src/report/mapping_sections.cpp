/*
 * Builds the YAML mapping sections printed by config get --format yaml, from the two site
 * catalogues read by ReadSiteCatalogue. MappingSections writes header comments and each side's
 * notes. Next come a serverFrom block and a serverTo block through site, then syncSettings through
 * workflowMapping. Items on the two sides are paired when the MappingLabel of their names agree. A
 * paired item becomes a value line, and an unpaired one a commented line left for the user. Yaml
 * collects indented lines and counts value lines, so a section can be built apart and appended
 * only when it has content.
 */
#include "report/mapping_sections.hpp"

#include "core/text.hpp"
#include "jira/meta_records.hpp"
#include "log/logger.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quorvex::report {
namespace {

// A double-quoted YAML scalar.
std::string yamlText(std::string_view text) {
    // Only double quotes and backslashes are escaped, and each newline becomes a space so the
    // scalar stays on one line. For example, say "hi" is written as "say \"hi\"".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

// A key as it may stand unquoted, else quoted. A dot would split the key into two levels
// when the file is decoded, so it becomes a dash.
std::string key(std::string text) {
    std::ranges::replace(text, '.', '-');
    const bool plain = !text.empty() && std::ranges::all_of(text, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
    });
    // A bare key must start with a letter and hold only letters, digits, underscores and dashes.
    // For example, customfield_10011 stays bare, while 10011 (leading digit) and Epic Name (space)
    // are quoted. a.b becomes a-b before the check.
    return plain && std::isalpha(static_cast<unsigned char>(text.front())) != 0 ? text
                                                                                : yamlText(text);
}

// Lines of YAML with their indentation and trailing comments.
class Yaml {
public:
    void Section(int depth, const std::string& name, const std::string& comment = {}) {
        add(depth, key(name) + ":", comment);
    }

    void Value(int depth,
               const std::string& name,
               const std::string& value,
               const std::string& comment = {}) {
        add(depth, key(name) + ": " + value, comment);
        // Only Value lines count toward HasValues; Section, Commented and Comment lines do not.
        ++m_values;
    }

    // A line that is left for the user to decide on.
    void Commented(int depth, const std::string& text, const std::string& comment = {}) {
        // The reason comment goes after the text, so the commented line keeps both the would-be
        // value and why it was left out.
        add(depth, "# " + text, comment);
    }

    void Comment(int depth, const std::string& text) { add(depth, "# " + text, {}); }

    bool Empty() const { return m_lines.empty(); }

    // Whether some line holds a value (not only comments).
    bool HasValues() const { return m_values > 0; }

    std::string Text() const { return m_text; }

    // Copies only the other object's text, not its lines or value count. After Append, Empty and
    // HasValues still describe only lines added directly to this object.
    void Append(const Yaml& more) { m_text += more.m_text; }

private:
    void add(int depth, std::string text, const std::string& comment) {
        // Two spaces per depth level, so depth 3 gives six spaces.
        std::string line(static_cast<size_t>(depth) * 2, ' ');
        line += text;
        if (!comment.empty()) {
            std::string clean = comment;
            // Newlines in the trailing comment become spaces, so the comment cannot spill onto a
            // new, unindented YAML line.
            std::ranges::replace(clean, '\n', ' ');
            line += "  # " + clean;
        }
        m_lines.push_back(line);
        m_text += line + "\n";
    }

    // m_lines is read only by Empty; m_text is what Text returns.
    std::vector<std::string> m_lines;
    std::string m_text;
    int m_values = 0;
};

const char* sideKey(const SiteCatalogue& c) {
    // Any side other than "FROM" is treated as serverTo.
    return c.side == "FROM" ? "serverFrom" : "serverTo";
}

const char* otherKey(const SiteCatalogue& c) {
    return c.side == "FROM" ? "serverTo" : "serverFrom";
}

// The label of an issue type: subtask for the (first) sub-task type, so that the push knows it.
std::vector<std::pair<std::string, const CatalogueIssueType*>> typeLabels(const SiteCatalogue& c) {
    std::vector<std::pair<std::string, const CatalogueIssueType*>> out;
    bool subtaskTaken = false;
    for (const CatalogueIssueType& type : c.issueTypes) {
        std::string label = MappingLabel(type.name);
        // Only the first sub-task type takes the label subtask. A later type whose own label is
        // subtask gets subtask-<id>, so it does not take the reserved label.
        if (type.subtask && !subtaskTaken) {
            label = "subtask";
            subtaskTaken = true;
        } else if (label == "subtask") {
            label = "subtask-" + type.id;
        }
        // Other label collisions keep only the first type. For example, Bug and BUG both give bug,
        // and the second is dropped from the list.
        if (std::ranges::none_of(out, [&](const auto& l) { return l.first == label; })) {
            out.emplace_back(label, &type);
        }
    }
    return out;
}

template <class T>
const T* byLabel(const std::vector<std::pair<std::string, const T*>>& labels,
                 const std::string& label) {
    // Linear search returning the first item with that label, or nullptr.
    for (const auto& [l, item] : labels) {
        if (l == label) {
            return item;
        }
    }
    return nullptr;
}

// Pairs of (own, other) by label: every item of own, with its partner or nullptr.
template <class T, class Name>
std::vector<std::pair<const T*, const T*>>
pairedByName(const std::vector<T>& own, const std::vector<T>& other, Name name) {
    std::vector<std::pair<const T*, const T*>> out;
    for (const T& item : own) {
        const T* partner = nullptr;
        for (const T& candidate : other) {
            // Each own item takes the first other item with a matching label. Several own items
            // may share one partner, and every own item appears once, in its original order.
            if (MappingLabel(name(candidate)) == MappingLabel(name(item))) {
                partner = &candidate;
                break;
            }
        }
        out.emplace_back(&item, partner);
    }
    return out;
}

void issueTypes(Yaml& y, const SiteCatalogue& own, const SiteCatalogue& other) {
    const auto mine = typeLabels(own);
    const auto theirs = typeLabels(other);
    // Nothing is written, not even the heading, when this side has no issue types.
    if (mine.empty()) {
        return;
    }
    y.Section(1, "issueTypes");
    for (const auto& [label, type] : mine) {
        // A type whose label also exists on the other side is written as a value holding its id.
        // Otherwise it becomes a commented line naming the other side.
        if (byLabel(theirs, label) != nullptr) {
            y.Value(2, label, yamlText(type->id), type->name);
        } else {
            y.Commented(2,
                        key(label) + ": " + yamlText(type->id),
                        Sprintf("%s: no issue type of that name on %s", type->name, otherKey(own)));
        }
    }
}

void customFields(Yaml& y, const SiteCatalogue& own) {
    const std::pair<const char*, const std::optional<CatalogueField>*> special[] = {
        {"epicName", &own.epicName},
        {"epicLink", &own.epicLink},
        {"requestType", &own.requestTypeField},
    };
    // Built in a separate Yaml so the customFields heading appears only when at least one of the
    // three special fields is known.
    Yaml section;
    for (const auto& [name, field] : special) {
        if (*field) {
            section.Value(2, name, yamlText((*field)->id), (*field)->name);
        }
    }
    if (!section.Empty()) {
        y.Section(1, "customFields");
        y.Append(section);
    }
}

void serviceDesk(Yaml& y, const SiteCatalogue& own, const SiteCatalogue& other) {
    if (!own.serviceDesk) {
        return;
    }
    y.Value(1, "isJiraServiceDesk", "true", "the project is a service desk");
    y.Section(1, "serviceDesk");
    y.Value(2, "id", yamlText(own.serviceDesk->id));
    y.Section(2, "requestTypes");
    // Into a service desk the request types are named by id; into a Jira project, by name.
    const bool byId = (own.side == "TO" ? own : other).serviceDesk.has_value();
    static const std::vector<CatalogueRequestType> kNone;
    const auto& theirs = other.serviceDesk ? other.serviceDesk->requestTypes : kNone;
    for (const auto& [type, partner] : pairedByName(
             own.serviceDesk->requestTypes, theirs, [](const auto& t) { return t.name; })) {
        const std::string label = MappingLabel(type->name);
        const std::string value = yamlText(byId ? type->id : type->name);
        // When the other side has no service desk there is nothing to pair with, so every request
        // type is written as a value rather than commented.
        if (partner != nullptr || !other.serviceDesk) {
            y.Value(3, label, value, type->name);
        } else {
            y.Commented(
                3,
                key(label) + ": " + value,
                Sprintf("%s: no request type of that name on %s", type->name, otherKey(own)));
        }
    }
}

void priorities(Yaml& y, const SiteCatalogue& from, const SiteCatalogue& to) {
    // Skipped when either side has no priorities, since no pair could be formed.
    if (from.priorities.empty() || to.priorities.empty()) {
        return;
    }
    y.Comment(1, "used with syncPriorities: true");
    y.Section(1, "prioritiesFieldMapping");
    y.Value(2, "fieldTo", "priority");
    y.Section(2, "mapping");
    for (const auto& [priority, partner] :
         pairedByName(from.priorities, to.priorities, [](const Named& n) { return n.name; })) {
        if (partner != nullptr) {
            // Keys are source priority ids and values are the partner's target id. An unpaired
            // priority gets a commented line with an empty value.
            y.Value(3, priority->id, yamlText(partner->id), priority->name);
        } else {
            y.Commented(3,
                        key(priority->id) + ": \"\"",
                        Sprintf("%s: no priority of that name on serverTo", priority->name));
        }
    }
}

void securityLevels(Yaml& y, const SiteCatalogue& from, const SiteCatalogue& to) {
    if (from.securityLevels.empty() || to.securityLevels.empty()) {
        return;
    }
    y.Comment(1, "used with syncOtherSystemFieldsList.security: true");
    y.Section(1, "otherSystemFieldMapping");
    y.Section(2, "securityMapping");
    for (const auto& [level, partner] : pairedByName(
             from.securityLevels, to.securityLevels, [](const Named& n) { return n.name; })) {
        if (partner != nullptr) {
            // Security levels are keyed and valued by name rather than by id.
            y.Value(3, level->name, yamlText(partner->name));
        } else {
            y.Commented(
                3, key(level->name) + ": \"\"", "no security level of that name on serverTo");
        }
    }
}

void customFieldMapping(Yaml& y,
                        const SiteCatalogue& from,
                        const SiteCatalogue& to,
                        const PairConverts& converts) {
    Yaml mapping;
    // The epic name, epic link and request type fields are already written under customFields, so
    // they are left out of the pairing on both sides.
    const auto special = [](const SiteCatalogue& c, const CatalogueField& f) {
        for (const auto* s : {&c.epicName, &c.epicLink, &c.requestTypeField}) {
            if (*s && (*s)->id == f.id) {
                return true;
            }
        }
        return false;
    };
    for (const CatalogueField* field : from.ProjectCustomFields()) {
        if (special(from, *field)) {
            continue;
        }
        // The first target field with a matching label ends the search, even if its type does not
        // convert. The pair is a value only when converts accepts both types, else it is
        // commented. An empty converts function leaves every pair commented.
        for (const CatalogueField* partner : to.ProjectCustomFields()) {
            if (special(to, *partner) || MappingLabel(partner->name) != MappingLabel(field->name)) {
                continue;
            }
            const std::string what = Sprintf("%s (%s) into %s (%s)",
                                             field->name,
                                             jira::ShortCustomType(field->type),
                                             partner->name,
                                             jira::ShortCustomType(partner->type));
            if (converts && converts(field->type, partner->type)) {
                mapping.Value(3, field->id, yamlText(partner->id), what);
            } else {
                mapping.Commented(
                    3, key(field->id) + ": " + yamlText(partner->id), what + ": not converted");
            }
            break;
        }
    }
    if (mapping.Empty()) {
        return;
    }
    // When every pair is commented, the lines go under a plain comment with no customFieldMapping
    // or mapping heading, so the file gains no key without values.
    if (!mapping.HasValues()) {
        y.Comment(1,
                  "customFieldMapping: the fields of the same name on both sides are not "
                  "converted:");
        y.Append(mapping);
        return;
    }
    y.Comment(1, "used with syncCustomFields: true");
    y.Section(1, "customFieldMapping");
    y.Section(2, "mapping");
    y.Append(mapping);
}

void site(Yaml& y,
          const SiteCatalogue& own,
          const SiteCatalogue& other,
          const PairConverts& converts) {
    y.Section(0, sideKey(own));
    // The account id is written only for a Cloud side that has one.
    if (own.cloud && !own.accountId.empty()) {
        y.Section(1, "auth");
        y.Value(2, "accountId", yamlText(own.accountId), "the account of auth.username");
    }
    serviceDesk(y, own, other);
    customFields(y, own);
    issueTypes(y, own, other);
    // Priorities, security levels and the custom field mapping all map FROM values to TO values,
    // so they appear only in the serverFrom block.
    if (own.side == "FROM") {
        priorities(y, own, other);
        securityLevels(y, own, other);
        customFieldMapping(y, own, other, converts);
    }
}

// The source statuses of the source issue types whose partners the target workflow serves.
std::vector<Named> sourceStatuses(const SiteCatalogue& from,
                                  const std::vector<const CatalogueIssueType*>& sourceTypes) {
    std::vector<Named> out;
    // Statuses are merged across the source types and deduplicated by id, keeping first-seen
    // order. A type with no status list adds nothing.
    for (const CatalogueIssueType* type : sourceTypes) {
        auto it = from.statuses.find(type->id);
        for (const Named& status : it != from.statuses.end() ? it->second : std::vector<Named>{}) {
            if (std::ranges::none_of(out, [&](const Named& s) { return s.id == status.id; })) {
                out.push_back(status);
            }
        }
    }
    return out;
}

// The entry that moves a target of workflow after a source in status.
void transitionEntry(Yaml& y,
                     const Named& status,
                     const CatalogueWorkflow& workflow,
                     const std::vector<Named>& targetStatuses,
                     const SiteCatalogue& to) {
    const Named* same = nullptr;
    // There is no break, so the last target status with a matching label wins.
    for (const Named& candidate : targetStatuses) {
        if (MappingLabel(candidate.name) == MappingLabel(status.name)) {
            same = &candidate;
        }
    }
    const auto into =
        same != nullptr ? workflow.Into(same->id) : std::vector<const CatalogueTransition*>{};
    // When no target status matches or no transition leads into it, the entry maps to _ignore_
    // with a comment saying why.
    if (into.empty()) {
        std::string why =
            same == nullptr
                ? Sprintf("no status named %s in this workflow on serverTo", status.name)
            : workflow.fromIssues ? Sprintf(
                  "no transition into %s read from the issues of %s", status.name, to.projectKey)
                                  : Sprintf("no transition leads into %s on serverTo", status.name);
        y.Section(6, status.id, status.name + ": " + why + "; the target stays where it is");
        y.Value(7, "default", yamlText("_ignore_"));
        return;
    }
    // A transition with no from statuses is preferred as the default; otherwise the first
    // transition into the status is used.
    const auto global = std::ranges::find_if(into, [](const auto* t) { return t->from.empty(); });
    const CatalogueTransition* chosen = global != into.end() ? *global : into.front();
    y.Section(6, status.id, Sprintf("%s into %s", status.name, same->name));
    y.Value(7, "default", yamlText(chosen->id), chosen->name);
    Yaml directed;
    // Every other transition into the status is listed under transitions, keyed by each status it
    // starts from. For example, if the chosen one is global and t leads from statuses 3 and 4,
    // both 3 and 4 map to t's id.
    for (const CatalogueTransition* t : into) {
        if (t == chosen) {
            continue;
        }
        for (const std::string& fromStatus : t->from) {
            directed.Value(8, fromStatus, yamlText(t->id), t->name);
        }
    }
    if (!directed.Empty()) {
        y.Section(7, "transitions", "by the target's current status");
        y.Append(directed);
    }
}

void workflowMapping(Yaml& y, const SiteCatalogue& from, const SiteCatalogue& to) {
    // Checked first, so no workflow sections are built at all when TO is a service desk.
    if (to.serviceDesk) {
        // The workflow mappings move Jira issues only: a request would stop the run.
        y.Comment(0, "serverTo is a service desk: its requests take no workflow mapping");
        return;
    }
    const auto sourceLabels = typeLabels(from);
    const auto targetLabels = typeLabels(to);
    Yaml workflows;
    for (const CatalogueWorkflow& workflow : to.workflows) {
        std::vector<std::string> names;
        std::vector<const CatalogueIssueType*> sourceTypes;
        std::vector<Named> targetStatuses;
        // A target issue type joins this workflow only if the workflow lists its id and a source
        // type carries the same label. Its statuses then feed the status matching in
        // transitionEntry.
        for (const auto& [label, type] : targetLabels) {
            const CatalogueIssueType* source = byLabel(sourceLabels, label);
            if (source == nullptr
                || std::ranges::find(workflow.issueTypeIds, type->id)
                       == workflow.issueTypeIds.end()) {
                continue;
            }
            names.push_back(yamlText(type->name));
            sourceTypes.push_back(source);
            auto it = to.statuses.find(type->id);
            for (const Named& s : it != to.statuses.end() ? it->second : std::vector<Named>{}) {
                targetStatuses.push_back(s);
            }
        }
        // A workflow that serves no paired issue type is left out.
        if (names.empty()) {
            continue;
        }
        // An unnamed workflow is keyed workflow, so two unnamed workflows would share that key.
        workflows.Section(4, workflow.name.empty() ? "workflow" : workflow.name);
        workflows.Value(5, "issueTypes", "[" + Join(names, ", ") + "]");
        workflows.Section(5, "sourceToTarget", "source status id -> transition on serverTo");
        for (const Named& status : sourceStatuses(from, sourceTypes)) {
            transitionEntry(workflows, status, workflow, targetStatuses, to);
        }
    }
    // syncSettings is written only when at least one workflow serves a paired type.
    if (workflows.Empty()) {
        return;
    }
    y.Section(0, "syncSettings");
    y.Section(1, "workflowStatus");
    y.Value(2, "enabled", "true");
    y.Value(2, "direction", yamlText("one-way"));
    y.Value(2, "ignoreUnmappedTransitions", "true");
    y.Section(2, "mappings");
    y.Section(3, "workflows");
    y.Append(workflows);
}

} // namespace

std::string MappingLabel(std::string_view name) {
    std::string out;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast to unsigned char keeps isalnum and tolower defined for bytes above 127. Spaces
        // and punctuation are dropped, so In Progress and in-progress both give inprogress.
        if (std::isalnum(byte) != 0) {
            out += static_cast<char>(std::tolower(byte));
        }
    }
    return out;
}

std::string
MappingSections(const SiteCatalogue& from, const SiteCatalogue& to, const PairConverts& converts) {
    Yaml y;
    y.Comment(0,
              Sprintf("Mapping sections found by quorvex config get for serverFrom %s (project %s) "
                      "and serverTo %s (project %s).",
                      from.site,
                      from.projectKey,
                      to.site,
                      to.projectKey));
    y.Comment(0,
              "Merge each section into the configuration file under the key of the same name; "
              "values are paired by name, commented lines found no partner.");
    // Notes are listed FROM first, then TO, each prefixed with its side key.
    for (const SiteCatalogue* c : {&from, &to}) {
        for (const std::string& note : c->notes) {
            y.Comment(0, Sprintf("%s: %s", sideKey(*c), note));
        }
    }
    // The serverFrom block comes before serverTo, and syncSettings comes last.
    site(y, from, to, converts);
    site(y, to, from, converts);
    workflowMapping(y, from, to);
    return y.Text();
}

Status runGetConfigYaml(const jira::Mirrant& mirrant, const PairConverts& converts) {
    log::Info("Running get config");
    // FROM is read first, and its failure returns before TO is read. The errors carry the same two
    // wrappers that runGetConfigCmd and GenerateProjectConfig add.
    auto from = ReadSiteCatalogue(mirrant, "FROM");
    if (!from) {
        return Fail(Wrap("Problem generating project config helper",
                         Wrap("generate project config FROM", std::move(from).error())));
    }
    auto to = ReadSiteCatalogue(mirrant, "TO");
    if (!to) {
        return Fail(Wrap("Problem generating project config helper",
                         Wrap("generate project config TO", std::move(to).error())));
    }
    // Written to standard output rather than through the logger, then flushed before returning.
    std::fputs(MappingSections(*from, *to, converts).c_str(), stdout);
    std::fflush(stdout);
    return {};
}

} // namespace quorvex::report
