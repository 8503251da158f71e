#include "jira/jql.hpp"

namespace quorvex::jira {

std::string JQLString(std::string_view value, char quote) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back(quote);
    for (char c : value) {
        if (c == '\\' || c == quote) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back(quote);
    return out;
}

} // namespace quorvex::jira
