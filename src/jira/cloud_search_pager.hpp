// Cloud's enhanced search read as if it were paged by start index, the way a Server site's
// search resource pages. Its pages are chained by tokens: the token that follows a page is
// kept for the read of the next one, and a start index no token is known for (a bookmark's)
// is reached by reading bare ids up to it.
#pragma once

#include "core/error.hpp"
#include "jira/records.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jira {

class Client;

// One page of a search by start index.
struct StartIndexQuery {
    std::string_view jql;
    int start = 0;
    int pageSize = 0;
    // Empty: the fields Jira returns by default (the enhanced search alone would answer ids).
    std::vector<std::string> fields;
    bool expandChangelog = false;
    // Issue properties to bring along, by key.
    std::vector<std::string> properties;
    // Issues the search must see although its index may not have caught up with them yet.
    std::vector<std::int64_t> reconcileIssues;
};

class CloudSearchPager {
public:
    // keepCursors: remember where each page read ends, for searches that go on to the next
    // page; searches that seldom read a second page would only crowd out the ones in use.
    explicit CloudSearchPager(bool keepCursors) : m_keepCursors(keepCursors) {}

    // The page of pageSize issues from query.start (Total: the issues on it). Jira may answer
    // fewer issues than asked for when many fields are asked for; the page is filled up from
    // the next ones, so that start indexes mean what they mean on the paged resource.
    Result<SearchIssues> Page(Client& client, const StartIndexQuery& query);

private:
    struct CursorKey {
        std::string jql;
        int start;
        auto operator<=>(const CursorKey&) const = default;
    };

    Result<std::optional<std::string>> tokenAt(Client& client, std::string_view jql, int start);
    void remember(CursorKey key, std::string token);

    bool m_keepCursors;
    // Where the page that begins at a start index is read from: its token, or empty when the
    // results end before it.
    std::map<CursorKey, std::string> m_cursors;
};

} // namespace quorvex::jira
