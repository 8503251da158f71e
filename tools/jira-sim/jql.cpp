/*
 * Parses and evaluates the simulator's subset of JQL against a Store. A query text goes through
 * tokenize into tokens, then through Parser into a tree of And, Or, Not and Clause nodes plus
 * ORDER BY keys, then through Compiler into one predicate closure, and through comparator into an
 * ordering. RunJql chains these steps, filters the store's issues and sorts them. Each step
 * returns a Result, and the first error, worded like Jira's own messages, rejects the whole query.
 * Dates in clauses are read in the querying user's zone, and the compiled closures hold a
 * reference to the store, so they are used only within RunJql's call.
 */
#include "jql.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>

namespace quorvex::jirasim {
namespace {

// A lexical token. pos is the zero-based offset where it starts (for a quoted string, the opening
// quote), and error messages report it one-based. Word and Op tokens keep their text, String
// tokens keep the unescaped content, and punctuation and End keep none.
struct Token {
    enum Kind { Word, String, Op, LParen, RParen, Comma, End } kind;

    std::string text;
    size_t pos;
};

// Besides letters and digits, bytes of 0x80 and above (so UTF-8 text stays in one word) and the
// listed punctuation belong to a word. Unquoted "ABC-1", "cf[10001]", "-4w2d" or a slash-separated
// date therefore each become a single Word token. A space ends a word, so a value such as a date
// with a time must be quoted.
bool isWordChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80
           || std::string_view("_.-:[]*@/+$#").find(c) != std::string_view::npos;
}

// Turns the backslash escapes of a quoted string's content into characters; pos is the content's
// offset and is used only in the error. Any escape other than quote, apostrophe, backslash, space,
// n, t or r fails the whole query.
Result<std::string> unescape(std::string_view s, size_t pos) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size()) {
            break;
        }
        switch (s[i]) {
        case '"':
        case '\'':
        case '\\':
        case ' ':
            out += s[i];
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return Fail("Error in the JQL Query: '\\" + std::string(1, s[i])
                        + "' is an illegal JQL escape sequence. The valid escape sequences are "
                          "\\', \\\", \\t, \\n, \\r, \\\\, '\\ ' and \\uXXXX. (line 1, character "
                        + std::to_string(pos + 1) + ")");
        }
    }
    return out;
}

// Splits a query into tokens in one left-to-right pass and ends with an End token at q.size(), so
// the parser can always look one token ahead without running off the list. Whitespace separates
// tokens but is not kept. Any character that starts no token fails the whole query with its
// one-based position.
Result<std::vector<Token>> tokenize(std::string_view q) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < q.size()) {
        char c = q[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '(' || c == ')' || c == ',') {
            out.push_back({c == '('   ? Token::LParen
                           : c == ')' ? Token::RParen
                                      : Token::Comma,
                           {},
                           i});
            ++i;
        } else if (c == '"' || c == '\'') {
            size_t start = ++i;
            // A backslash skips the next character, so an escaped quote of the same kind does not
            // close the string; the other kind of quote needs no escape inside.
            while (i < q.size() && q[i] != c) {
                i += q[i] == '\\' ? 2u : 1u;
            }
            // Running past the end means no closing quote was found.
            if (i >= q.size()) {
                return Fail("Error in the JQL Query: The quoted string '"
                            + std::string(q.substr(start))
                            + "' has not been completed. (line 1, character "
                            + std::to_string(start) + ")");
            }
            // The token's position is the opening quote, one before the content.
            out.push_back({Token::String,
                           QUORVEX_TRY(unescape(q.substr(start, i - start), start)),
                           start - 1});
            ++i;
        } else if (c == '=' || c == '~' || c == '!' || c == '<' || c == '>') {
            // Operators are one character, or two when the second is '=' or '~' (so "!=", "<=",
            // ">=", "!~", but also "==" or "<~"). The parser accepts any such text, and the
            // compiler refuses the ones it does not know.
            size_t start = i++;
            if (i < q.size() && (q[i] == '=' || q[i] == '~')) {
                ++i;
            }
            out.push_back({Token::Op, std::string(q.substr(start, i - start)), start});
        } else if (isWordChar(c)) {
            size_t start = i;
            while (i < q.size() && isWordChar(q[i])) {
                ++i;
            }
            out.push_back({Token::Word, std::string(q.substr(start, i - start)), start});
        } else {
            return Fail(
                "Error in the JQL Query: The character '" + std::string(1, c)
                + "' is a reserved JQL character. You must enclose it in a string or use the "
                  "escape '\\u"
                + "' instead. (line 1, character " + std::to_string(i + 1) + ")");
        }
    }
    out.push_back({Token::End, {}, q.size()});
    return out;
}

// One clause value: the text as written (unescaped for quoted strings). empty marks an unquoted
// EMPTY or NULL in any case, while a quoted "empty" stays ordinary text.
struct Value {
    std::string text;
    bool empty = false; // EMPTY or NULL
};

// A parse tree node. And and Or hold two kids and Not holds one. A Clause holds the field as
// written, the lowercased operator, and one value, or one or more values for "in" and "not in".
struct Node {
    enum Kind { And, Or, Not, Clause } kind = Clause;

    std::vector<Node> kids;
    std::string field, op;
    std::vector<Value> values;
};

struct OrderKey {
    std::string field;
    bool desc = false;
};

// The condition is absent for an empty query or one that is only ORDER BY; order holds lowercased
// field names.
struct Query {
    std::optional<Node> where;
    std::vector<OrderKey> order;
};

// Matches a Word token case-insensitively, so "AND", "And" and "and" are all the keyword; a quoted
// "and" is a String token and never matches.
bool keyword(const Token& t, std::string_view word) {
    return t.kind == Token::Word && Lower(t.text) == word;
}

// Recursive-descent parser over the token list, with m_i indexing the current token. OR binds
// loosest, then AND, then NOT or "!", and parentheses group, so "a = 1 or b = 2 and c = 3" parses
// as a or (b and c). Every error carries the position of the token where parsing stopped.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    // Reads an optional condition, then an optional ORDER BY list of fields, each with an optional
    // ASC or DESC, and then requires the End token. Leftover tokens, such as a second clause with
    // no AND or OR before it, produce the "Expecting either 'OR' or 'AND'" error.
    Result<Query> Parse() {
        Query q;
        if (!atOrderBy() && peek().kind != Token::End) {
            q.where = QUORVEX_TRY(orExpr());
        }
        if (atOrderBy()) {
            // Skips the two tokens ORDER and BY.
            m_i += 2;
            do {
                if (peek().kind != Token::Word && peek().kind != Token::String) {
                    return unexpected("a field name");
                }
                // Lowercasing here lets comparator match the field against its lowercase list.
                OrderKey k{Lower(next().text)};
                if (keyword(peek(), "asc") || keyword(peek(), "desc")) {
                    k.desc = keyword(next(), "desc");
                }
                q.order.push_back(k);
            } while (peek().kind == Token::Comma && (++m_i, true));
        }
        if (peek().kind != Token::End) {
            return unexpected("either 'OR' or 'AND'");
        }
        return q;
    }

private:
    const Token& peek() const { return m_t[m_i]; }

    const Token& next() { return m_t[m_i++]; }

    // The second lookup runs only when the current token is the word ORDER, which is never End, so
    // m_i + 1 stays within the list.
    bool atOrderBy() const { return keyword(peek(), "order") && keyword(m_t[m_i + 1], "by"); }

    // Builds the "Expecting X but got Y" message from the current token. Punctuation carries no
    // text, so it is named by its character, and End is named "the end of the query".
    std::unexpected<Error> unexpected(std::string_view expected) const {
        const Token& t = peek();
        std::string got = t.kind == Token::End ? "the end of the query" : "'" + t.text + "'";
        if (t.kind == Token::LParen || t.kind == Token::RParen || t.kind == Token::Comma) {
            got = t.kind == Token::LParen ? "'('" : t.kind == Token::RParen ? "')'" : "','";
        }
        return Fail("Error in the JQL Query: Expecting " + std::string(expected) + " but got " + got
                    + ". (line 1, character " + std::to_string(t.pos + 1) + ")");
    }

    // Folds to the left, so "a or b or c" becomes Or(Or(a, b), c).
    Result<Node> orExpr() {
        Node left = QUORVEX_TRY(andExpr());
        while (keyword(peek(), "or")) {
            ++m_i;
            Node right = QUORVEX_TRY(andExpr()); // an early return inside a braced list leaks
            Node n{Node::Or, {std::move(left), std::move(right)}, {}, {}, {}};
            left = std::move(n);
        }
        return left;
    }

    Result<Node> andExpr() {
        Node left = QUORVEX_TRY(unary());
        while (keyword(peek(), "and")) {
            ++m_i;
            Node right = QUORVEX_TRY(unary());
            Node n{Node::And, {std::move(left), std::move(right)}, {}, {}, {}};
            left = std::move(n);
        }
        return left;
    }

    // NOT recurses into itself, so "not not a" nests two Not nodes; a parenthesis restarts at
    // orExpr and must be closed.
    Result<Node> unary() {
        if (keyword(peek(), "not") || (peek().kind == Token::Op && peek().text == "!")) {
            ++m_i;
            Node inner = QUORVEX_TRY(unary());
            return Node{Node::Not, {std::move(inner)}, {}, {}, {}};
        }
        if (peek().kind == Token::LParen) {
            ++m_i;
            Node inner = QUORVEX_TRY(orExpr());
            if (peek().kind != Token::RParen) {
                return unexpected("')'");
            }
            ++m_i;
            return inner;
        }
        return clause();
    }

    // Reads the operator and folds the keyword forms "in", "not in", "is" and "is not" into one
    // text each. "not" alone is no operator here, so "a not = 1" fails with "Expecting operator".
    Result<std::string> op() {
        if (peek().kind == Token::Op) {
            return next().text;
        }
        if (keyword(peek(), "in")) {
            ++m_i;
            return std::string("in");
        }
        if (keyword(peek(), "not") && keyword(m_t[m_i + 1], "in")) {
            m_i += 2;
            return std::string("not in");
        }
        if (keyword(peek(), "is")) {
            ++m_i;
            if (keyword(peek(), "not")) {
                ++m_i;
                return std::string("is not");
            }
            return std::string("is");
        }
        return unexpected("operator");
    }

    // A quoted string is taken as literal text. A word directly followed by '(' is a function
    // call, which is refused with its own message rather than parsed.
    Result<Value> value() {
        const Token& t = peek();
        if (t.kind == Token::String) {
            return Value{next().text, false};
        }
        if (t.kind == Token::Word) {
            if (m_t[m_i + 1].kind == Token::LParen) {
                return Fail("Error in the JQL Query: jira-sim does not support the function '"
                            + t.text + "()'.");
            }
            std::string w = next().text;
            bool empty = Lower(w) == "empty" || Lower(w) == "null";
            return Value{w, empty};
        }
        return unexpected("either a value, 'EMPTY' or a function");
    }

    // A field name may be quoted, so a custom field whose name has spaces can be named. "in" and
    // "not in" need a parenthesized, comma-separated list of at least one value; every other
    // operator takes exactly one value, which the compilers rely on when they read values[0].
    Result<Node> clause() {
        if (peek().kind != Token::Word && peek().kind != Token::String) {
            return unexpected("a field name");
        }
        Node n;
        n.field = next().text;
        n.op = Lower(QUORVEX_TRY(op()));
        if (n.op == "in" || n.op == "not in") {
            if (peek().kind != Token::LParen) {
                return unexpected("'('");
            }
            ++m_i;
            do {
                n.values.push_back(QUORVEX_TRY(value()));
            } while (peek().kind == Token::Comma && (++m_i, true));
            if (peek().kind != Token::RParen) {
                return unexpected("')'");
            }
            ++m_i;
        } else {
            n.values.push_back(QUORVEX_TRY(value()));
        }
        return n;
    }

    std::vector<Token> m_t;
    size_t m_i = 0;
};

// Splits text into lowercased words at every byte that is neither an ASCII letter or digit nor
// 0x80 or above. For example, "Can't log-in!" gives "can", "t", "log", "in".
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || u >= 0x80) {
            cur += static_cast<char>(std::tolower(u));
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            cur.clear();
        }
    }
    if (!cur.empty()) {
        out.push_back(std::move(cur));
    }
    return out;
}

// One clause compiled against the store: a test of an issue's values.
using Pred = std::function<bool(const IssueRec&)>;

// The texts an issue holds in a field, for equality and membership tests.
using Getter = std::function<std::vector<std::string>(const IssueRec&)>;

// The comparable text of one stored custom value. A string is used as is and a number as its JSON
// text (3 gives "3"). An object gives its first string member among value, name, key and id.
// Anything else gives an empty string.
std::string valueText(const Json& v) {
    if (v.is_string()) {
        return v.get<std::string>();
    }
    if (v.is_number()) {
        return v.dump();
    }
    if (v.is_object()) {
        for (const char* k : {"value", "name", "key", "id"}) {
            if (v.contains(k) && v[k].is_string()) {
                return v[k].get<std::string>();
            }
        }
    }
    return {};
}

// A missing or null field gives no texts, which the membership test treats as EMPTY. An array
// gives one text per element, so an empty array counts as EMPTY too.
std::vector<std::string> customTexts(const IssueRec& i, const std::string& id) {
    auto it = i.custom.find(id);
    if (it == i.custom.end() || it->is_null()) {
        return {};
    }
    std::vector<std::string> out;
    if (it->is_array()) {
        for (const auto& v : *it) {
            out.push_back(valueText(v));
        }
    } else {
        out.push_back(valueText(*it));
    }
    return out;
}

// A date literal of JQL: an absolute date (with or without a time) in the querying user's
// zone, or a period relative to now ("-1d", "-4w 2d", "5h", "-10m").
struct DateValue {
    std::int64_t instant = 0; // epoch ms
    std::string day;          // yyyy-MM-dd in the user's zone, for date fields
};

// The date part, the first ten characters, of the instant formatted in the given zone.
std::string dayOf(std::int64_t ms, int zoneMinutes) {
    return FormatTimeAt(ms, zoneMinutes).substr(0, 10);
}

// Sums the weeks, days, hours and minutes of a period and moves now by that amount, backwards with
// a leading minus. For "-4w 2d": 4 × 10080 + 2 × 1440 = 43200 minutes, so the instant is now −
// 2,592,000,000 ms. Without a sign the period points into the future.
std::optional<DateValue> relativeDate(const std::string& text, std::int64_t now, int zoneMinutes) {
    static const std::regex period(R"(^\s*([+-]?)((?:\d+[wdhm]\s*)+)$)");
    static const std::regex part(R"((\d+)([wdhm]))");
    std::smatch m;
    if (!std::regex_match(text, m, period)) {
        return std::nullopt;
    }
    std::int64_t minutes = 0;
    const std::string parts = m[2].str();
    for (auto it = std::sregex_iterator(parts.begin(), parts.end(), part);
         it != std::sregex_iterator();
         ++it) {
        const std::int64_t n = std::stoll((*it)[1].str());
        const char unit = (*it)[2].str()[0];
        minutes += n * (unit == 'w' ? 7 * 24 * 60 : unit == 'd' ? 24 * 60 : unit == 'h' ? 60 : 1);
    }
    const std::int64_t instant = now + (m[1].str() == "-" ? -1 : 1) * minutes * 60000;
    return DateValue{instant, dayOf(instant, zoneMinutes)};
}

// Accepts year, month and day joined by the same separator, '/' or '-' (the \2 backreference
// refuses a mix), with an optional hours:minutes. timegm reads the wall time as if it were UTC,
// and the zone shift follows: with zoneMinutes = 120, a written 10:00 becomes 08:00 UTC.
std::optional<DateValue> absoluteDate(const std::string& text, int zoneMinutes) {
    static const std::regex form(R"(^(\d{4})([/-])(\d{1,2})\2(\d{1,2})(?:\s+(\d{1,2}):(\d{2}))?$)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = std::stoi(m[1].str()) - 1900;
    tm.tm_mon = std::stoi(m[3].str()) - 1;
    tm.tm_mday = std::stoi(m[4].str());
    tm.tm_hour = m[5].matched ? std::stoi(m[5].str()) : 0;
    tm.tm_min = m[6].matched ? std::stoi(m[6].str()) : 0;
    // Out-of-range parts mean the text is not an absolute date, so dateValues next tries it as a
    // period and finally reports a bad date.
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59) {
        return std::nullopt;
    }
    const std::int64_t local = static_cast<std::int64_t>(timegm(&tm)) * 1000;
    const std::int64_t instant = local - static_cast<std::int64_t>(zoneMinutes) * 60000;
    return DateValue{instant, dayOf(instant, zoneMinutes)};
}

// Turns a parse tree into one predicate per node, composing And, Or and Not from the kids'
// predicates. Each clause is checked against the store while it compiles, so an unknown field or
// value fails the query before any issue is tested. Predicates and getters built here capture the
// Store by reference, so they may only be called while that store lives.
class Compiler {
public:
    // The querying user's zone is read once, and every date literal of the query uses it.
    Compiler(const Store& st, int user) : m_st(st), m_zone(st.UserZoneMinutes(user)) {}

    // Both kids are compiled before they are combined, so an error anywhere in the tree fails the
    // whole query; at run time && and || still short-circuit.
    Result<Pred> Compile(const Node& n) {
        switch (n.kind) {
        case Node::And:
        case Node::Or: {
            Pred a = QUORVEX_TRY(Compile(n.kids[0]));
            Pred b = QUORVEX_TRY(Compile(n.kids[1]));
            if (n.kind == Node::And) {
                return Pred([a, b](const IssueRec& i) { return a(i) && b(i); });
            }
            return Pred([a, b](const IssueRec& i) { return a(i) || b(i); });
        }
        case Node::Not: {
            Pred a = QUORVEX_TRY(Compile(n.kids[0]));
            return Pred([a](const IssueRec& i) { return !a(i); });
        }
        case Node::Clause:
            return clause(n);
        }
        // Reached only for a kind outside the enum, since every case returns.
        return Fail("Error in the JQL Query");
    }

private:
    std::unexpected<Error> unsupportedOp(const Node& n) const {
        return Fail("The operator '" + n.op + "' is not supported by the '" + n.field + "' field.");
    }

    // Dispatches on the lowercased field name. Text fields, date fields, the due date and
    // resolution have their own rules. Anything the custom-field lookup resolves comes next, so it
    // is tried before the remaining built-in names such as status or labels.
    Result<Pred> clause(const Node& n) {
        std::string f = Lower(n.field);
        if (f == "summary" || f == "description" || f == "comment" || f == "text") {
            return text(n, f);
        }
        if (f == "created" || f == "createddate" || f == "updated" || f == "updateddate"
            || f == "resolutiondate" || f == "resolved") {
            const bool created = f.starts_with("created");
            const bool updated = f.starts_with("updated");
            return dates(n, [created, updated](const IssueRec& i) -> std::optional<std::int64_t> {
                const std::int64_t ms = created   ? i.created
                                        : updated ? i.updated
                                                  : i.resolutionDate;
                // A stored time of 0 means the date is not set, which the comparisons treat as
                // EMPTY.
                return ms == 0 ? std::nullopt : std::optional<std::int64_t>(ms);
            });
        }
        if (f == "duedate" || f == "due") {
            return dueDates(n);
        }
        if (f == "resolution") {
            return resolution(n);
        }
        std::string customId = customFieldId(n.field);
        if (!customId.empty()) {
            return custom(n, customId);
        }
        Getter get = QUORVEX_TRY(getter(n, f));
        return membership(n, get);
    }

    // cf[10001], customfield_10001, or the name of a custom field.
    std::string customFieldId(const std::string& field) const {
        // The bracket and prefix forms are converted without consulting the store; "cf[10001]"
        // becomes "customfield_10001". Only a field record marked custom counts, so a system
        // field's name gives an empty id and falls through to the built-in getters.
        std::string f = Lower(field);
        if (f.starts_with("cf[") && f.ends_with("]")) {
            return "customfield_" + f.substr(3, f.size() - 4);
        }
        if (f.starts_with("customfield_")) {
            return f;
        }
        const FieldRec* rec = m_st.FindField(field);
        return rec && rec->custom ? rec->id : "";
    }

    Result<Pred> text(const Node& n, const std::string& f) {
        // Only the contains operators apply. The query must hold at least one word, so "summary ~
        // '!!'" is refused. "text" searches the summary, the description and every comment
        // together, and `hit != negate` flips the result for "!~".
        if (n.op != "~" && n.op != "!~") {
            return unsupportedOp(n);
        }
        std::string q = n.values[0].text;
        if (words(q).empty()) {
            return Fail("The text query '" + q + "' for field '" + n.field
                        + "' is not valid: probably your query contains invalid characters.");
        }
        bool negate = n.op == "!~";
        return Pred([f, q, negate](const IssueRec& i) {
            bool hit = false;
            if (f == "summary" || f == "text") {
                hit = hit || TextMatches(i.summary, q);
            }
            if (f == "description" || f == "text") {
                hit = hit || TextMatches(i.description, q);
            }
            if (f == "comment" || f == "text") {
                for (const auto& c : i.comments) {
                    hit = hit || TextMatches(c.body, q);
                }
            }
            return hit != negate;
        });
    }

    Result<Pred> custom(const Node& n, const std::string& id) {
        // "~" and "!~" text-match every text of the field; all other operators go through the
        // membership test over the same texts.
        if (n.op == "~" || n.op == "!~") {
            std::string q = n.values[0].text;
            bool negate = n.op == "!~";
            return Pred([id, q, negate](const IssueRec& i) {
                bool hit = false;
                for (const auto& t : customTexts(i, id)) {
                    hit = hit || TextMatches(t, q);
                }
                return hit != negate;
            });
        }
        return membership(n, [id](const IssueRec& i) { return customTexts(i, id); });
    }

    // Returns, for each built-in field, a function that lists the texts an issue's value is known
    // by, so a clause may name the value by any of them: a project by key, id or name, a user by
    // name, key, accountId or email. For project, issue type and issue key, every named value is
    // checked first, so "key = XYZ-9" for an unknown issue fails the query rather than matching
    // nothing. Labels, parent, users, versions and components are not checked.
    Result<Getter> getter(const Node& n, const std::string& f) {
        const Store& st = m_st;
        if (f == "project") {
            for (const auto& v : n.values) {
                if (!v.empty && st.FindProject(v.text) == nullptr) {
                    return Fail("The value '" + v.text
                                + "' does not exist for the field 'project'.");
                }
            }
            return Getter([&st](const IssueRec& i) {
                const ProjectRec* p = st.FindProject(i.projectId);
                return p ? std::vector<std::string>{p->key, p->id, p->name}
                         : std::vector<std::string>{};
            });
        }
        if (f == "issuetype" || f == "type") {
            for (const auto& v : n.values) {
                if (!v.empty && st.FindIssueType(v.text) == nullptr) {
                    return Fail("The value '" + v.text + "' does not exist for the field '"
                                + n.field + "'.");
                }
            }
            return Getter([&st](const IssueRec& i) {
                const IssueTypeRec* t = st.FindIssueType(i.issueTypeId);
                return t ? std::vector<std::string>{t->name, t->id} : std::vector<std::string>{};
            });
        }
        if (f == "issuekey" || f == "key" || f == "issue" || f == "id") {
            for (const auto& v : n.values) {
                if (!v.empty && st.FindIssue(v.text) == nullptr) {
                    return Fail("An issue with key '" + v.text + "' does not exist for field '"
                                + n.field + "'.");
                }
            }
            return Getter([](const IssueRec& i) { return std::vector<std::string>{i.key, i.id}; });
        }
        if (f == "status") {
            return named(
                n,
                [&st](const IssueRec& i) {
                    const StatusRec* s = st.FindStatus(i.statusId);
                    return s ? std::vector<std::string>{s->name, s->id}
                             : std::vector<std::string>{};
                },
                [&st](const std::string& v) { return st.FindStatus(v) != nullptr; });
        }
        if (f == "priority") {
            return named(
                n,
                [&st](const IssueRec& i) {
                    const NamedRec* p = st.FindPriority(i.priorityId);
                    return p ? std::vector<std::string>{p->name, p->id}
                             : std::vector<std::string>{};
                },
                [&st](const std::string& v) { return st.FindPriority(v) != nullptr; });
        }
        if (f == "labels" || f == "label") {
            return Getter([](const IssueRec& i) { return i.labels; });
        }
        if (f == "parent") {
            return Getter([&st](const IssueRec& i) {
                const IssueRec* p = i.parentId.empty() ? nullptr : st.FindIssue(i.parentId);
                return p ? std::vector<std::string>{p->key, p->id} : std::vector<std::string>{};
            });
        }
        if (f == "assignee" || f == "reporter") {
            bool assignee = f == "assignee";
            return Getter([&st, assignee](const IssueRec& i) {
                int u = assignee ? i.assignee : i.reporter;
                // A negative index means no user is set, which reads as EMPTY.
                if (u < 0) {
                    return std::vector<std::string>{};
                }
                const auto& rec = st.users[static_cast<size_t>(u)];
                return std::vector<std::string>{rec.name, rec.key, rec.accountId, rec.email};
            });
        }
        if (f == "fixversion" || f == "affectedversion") {
            bool fix = f == "fixversion";
            return Getter([&st, fix](const IssueRec& i) {
                std::vector<std::string> out;
                // Each id is looked up among all the site's versions, and both the name and the id
                // are listed.
                for (const auto& id : fix ? i.fixVersionIds : i.versionIds) {
                    for (const auto& v : st.versions) {
                        if (v.id == id) {
                            out.push_back(v.name);
                            out.push_back(v.id);
                        }
                    }
                }
                return out;
            });
        }
        if (f == "component") {
            return Getter([&st](const IssueRec& i) {
                std::vector<std::string> out;
                const ProjectRec* p = st.FindProject(i.projectId);
                for (const auto& id : i.componentIds) {
                    // Components come from the issue's own project; an issue whose project is
                    // unknown has none.
                    for (const auto& c : p ? p->components : std::vector<NamedRec>{}) {
                        if (c.id == id) {
                            out.push_back(c.name);
                            out.push_back(c.id);
                        }
                    }
                }
                return out;
            });
        }
        return Fail("Field '" + n.field
                    + "' does not exist or you do not have permission to view it.");
    }

    std::unexpected<Error> badDate(const Node& n, const std::string& value) const {
        return Fail("Date value '" + value + "' for field '" + n.field
                    + "' is invalid. Valid formats include: 'yyyy/MM/dd HH:mm', 'yyyy-MM-dd "
                      "HH:mm', 'yyyy/MM/dd', 'yyyy-MM-dd', or a period format e.g. '-5d', '4w "
                      "2d'.");
    }

    // The dates a clause compares with, each read in the querying user's zone.
    Result<std::vector<std::optional<DateValue>>> dateValues(const Node& n) const {
        std::vector<std::optional<DateValue>> out;
        const std::int64_t now = m_st.NowMs();
        for (const auto& v : n.values) {
            if (v.empty) {
                out.push_back(std::nullopt);
                continue;
            }
            // An absolute date is tried before a period, and EMPTY values become nullopt.
            auto date = absoluteDate(v.text, m_zone);
            if (!date) {
                date = relativeDate(v.text, now, m_zone);
            }
            if (!date) {
                return badDate(n, v.text);
            }
            out.push_back(date);
        }
        return out;
    }

    // A comparison of the issue's value with each clause value; `cmp` is negative, zero or
    // positive as the issue's value is before, at or after the clause's.
    Result<Pred> compare(const Node& n,
                         std::function<bool(const IssueRec&)> isEmpty,
                         std::function<int(const IssueRec&, const DateValue&)> cmp) {
        const std::string& op = n.op;
        static const std::vector<std::string> known = {
            "=", "!=", "<", "<=", ">", ">=", "in", "not in", "is", "is not"};
        // Operators such as "~" are refused before any value is parsed.
        if (std::find(known.begin(), known.end(), op) == known.end()) {
            return unsupportedOp(n);
        }
        const auto values = QUORVEX_TRY(dateValues(n));
        // "is" and "is not" take only EMPTY or NULL, and the parser gives them exactly one value.
        if (op == "is" || op == "is not") {
            if (values[0]) {
                return Fail("Error in the JQL Query: The operator '" + op
                            + "' can only be used with 'EMPTY' or 'NULL'.");
            }
            const bool want = op == "is";
            return Pred([isEmpty, want](const IssueRec& i) { return isEmpty(i) == want; });
        }
        // Ordering against EMPTY is refused, while "=", "!=", "in" and "not in" accept it.
        if ((op == "<" || op == "<=" || op == ">" || op == ">=") && !values[0]) {
            return Fail("Error in the JQL Query: The operator '" + op
                        + "' does not support the value 'EMPTY'.");
        }
        // For each value, EMPTY matches only an issue without the date, and an issue without the
        // date matches no real value. For example, "duedate != EMPTY" on an issue with a due date
        // leaves hit false, so the result is true; on an issue without one, hit is true and the
        // result is false.
        return Pred([values, op, isEmpty, cmp](const IssueRec& i) {
            const bool negate = op == "!=" || op == "not in";
            bool hit = false;
            for (const auto& v : values) {
                if (!v || isEmpty(i)) {
                    hit = hit || (!v && isEmpty(i));
                    continue;
                }
                const int c = cmp(i, *v);
                hit = hit
                      || (op == "<"    ? c < 0
                          : op == "<=" ? c <= 0
                          : op == ">"  ? c > 0
                          : op == ">=" ? c >= 0
                                       : c == 0);
            }
            // An empty field matches no comparison, negated or not, as in Jira.
            return negate ? !hit && !isEmpty(i) : hit;
        });
    }

    Result<Pred> dates(const Node& n,
                       std::function<std::optional<std::int64_t>(const IssueRec&)> get) {
        return compare(
            n,
            [get](const IssueRec& i) { return !get(i); },
            [get](const IssueRec& i, const DateValue& v) {
                // Equality holds to the minute, the finest a JQL date names.
                const std::int64_t have = *get(i);
                // Floors the stored time to its minute, and the double modulo keeps times before
                // the epoch correct. For example, 90,500 ms floors to 60,000, which equals a
                // clause instant of 60,000 even though the stored time is later. Only an exact
                // minute match is equal; otherwise the unfloored time decides before or after.
                const std::int64_t haveMinute = have - (have % 60000 + 60000) % 60000;
                return haveMinute == v.instant ? 0 : have < v.instant ? -1 : 1;
            });
    }

    // The issue's due-date text is compared with the clause's day (yyyy-MM-dd in the querying
    // user's zone) as plain strings.
    Result<Pred> dueDates(const Node& n) {
        return compare(
            n,
            [](const IssueRec& i) { return i.duedate.empty(); },
            [](const IssueRec& i, const DateValue& v) { return i.duedate.compare(v.day); });
    }

    // "Unresolved" names no resolution at all, like EMPTY.
    Result<Pred> resolution(const Node& n) {
        // Works on a copy so that "Unresolved" (any case) can become EMPTY: "resolution =
        // Unresolved" then matches issues with no resolution, and "resolution is Unresolved" is
        // accepted like "is EMPTY".
        Node clauseOf = n;
        for (auto& v : clauseOf.values) {
            if (!v.empty && Lower(v.text) == "unresolved") {
                v.empty = true;
            }
        }
        if ((n.op == "is" || n.op == "is not") && !clauseOf.values[0].empty) {
            return Fail("Error in the JQL Query: The operator '" + n.op
                        + "' can only be used with 'EMPTY' or 'NULL'.");
        }
        const Store& st = m_st;
        Getter get = QUORVEX_TRY(named(
            clauseOf,
            [&st](const IssueRec& i) {
                const NamedRec* r =
                    i.resolutionId.empty() ? nullptr : st.FindResolution(i.resolutionId);
                return r ? std::vector<std::string>{r->name, r->id} : std::vector<std::string>{};
            },
            [&st](const std::string& v) { return st.FindResolution(v) != nullptr; }));
        return membership(clauseOf, get);
    }

    // Checks every non-EMPTY value against the store and hands the getter back unchanged; the
    // first unknown value fails the query with the "does not exist" text.
    Result<Getter>
    named(const Node& n, Getter get, const std::function<bool(const std::string&)>& exists) {
        for (const auto& v : n.values) {
            if (!v.empty && !exists(v.text)) {
                return Fail("The value '" + v.text + "' does not exist for the field '" + n.field
                            + "'.");
            }
        }
        return get;
    }

    // Compares case-insensitively against every text the getter gives. "!=" and "not in" only
    // invert the hit, so, unlike the date comparisons, an issue with no value matches a negated
    // clause: "labels != urgent" matches an issue with no labels. EMPTY inside a list matches an
    // issue with no texts, so "labels in (urgent, EMPTY)" matches both kinds.
    Result<Pred> membership(const Node& n, Getter get) {
        std::vector<Value> values = n.values;
        const std::string& op = n.op;
        if (op == "is" || op == "is not") {
            if (!values[0].empty) {
                return Fail("Error in the JQL Query: The operator '" + op
                            + "' can only be used with 'EMPTY' or 'NULL'.");
            }
            bool want = op == "is";
            // "is EMPTY" holds when the getter yields no texts.
            return Pred([get, want](const IssueRec& i) { return get(i).empty() == want; });
        }
        if (op != "=" && op != "!=" && op != "in" && op != "not in") {
            return unsupportedOp(n);
        }
        bool negate = op == "!=" || op == "not in";
        return Pred([get, values, negate](const IssueRec& i) {
            std::vector<std::string> have = get(i);
            bool hit = false;
            for (const auto& v : values) {
                if (v.empty) {
                    hit = hit || have.empty();
                    continue;
                }
                for (const auto& h : have) {
                    hit = hit || Lower(h) == Lower(v.text);
                }
            }
            return hit != negate;
        });
    }

    const Store& m_st;
    int m_zone; // minutes east of UTC of the querying user
};

// Builds the ORDER BY comparison. Keys are tried in turn, the first that differs decides, and DESC
// reverses it; ties on every key fall back to ascending numeric id. Without keys the order is key
// descending, which compares numeric ids. Only the listed fields are accepted, and an unknown one
// fails the query. The returned function captures the store by reference.
Result<std::function<bool(const IssueRec*, const IssueRec*)>>
comparator(const Store& st, std::vector<OrderKey> keys) {
    for (const auto& k : keys) {
        static const std::vector<std::string> known = {"created",
                                                       "updated",
                                                       "duedate",
                                                       "resolutiondate",
                                                       "key",
                                                       "issuekey",
                                                       "id",
                                                       "summary",
                                                       "priority",
                                                       "status"};
        if (std::find(known.begin(), known.end(), k.field) == known.end()) {
            return Fail("Error in the JQL Query: jira-sim cannot order by '" + k.field + "'.");
        }
    }
    if (keys.empty()) {
        keys.push_back({"key", true});
    }
    return [&st, keys](const IssueRec* a, const IssueRec* b) {
        // Issue ids are read as decimal numbers, so id "10" sorts after "9"; ids must be decimal
        // text for std::stoll.
        auto num = [](const IssueRec* i) { return std::stoll(i->id); };
        for (const auto& k : keys) {
            int c = 0;
            if (k.field == "created") {
                c = a->created < b->created ? -1 : a->created > b->created ? 1 : 0;
            } else if (k.field == "updated") {
                c = a->updated < b->updated ? -1 : a->updated > b->updated ? 1 : 0;
            } else if (k.field == "resolutiondate" || k.field == "duedate") {
                // Issues without the date come last in ascending order, as in Jira.
                const bool due = k.field == "duedate";
                const bool aEmpty = due ? a->duedate.empty() : a->resolutionDate == 0;
                const bool bEmpty = due ? b->duedate.empty() : b->resolutionDate == 0;
                if (aEmpty || bEmpty) {
                    // Because DESC reverses c, an issue without the date comes first in descending
                    // order.
                    c = aEmpty == bEmpty ? 0 : aEmpty ? 1 : -1;
                } else if (due) {
                    c = a->duedate.compare(b->duedate);
                } else {
                    c = a->resolutionDate < b->resolutionDate   ? -1
                        : a->resolutionDate > b->resolutionDate ? 1
                                                                : 0;
                }
            } else if (k.field == "summary") {
                // Summaries compare by their lowercased text, byte by byte.
                c = Lower(a->summary).compare(Lower(b->summary));
            } else if (k.field == "status" || k.field == "priority") {
                const std::string& x = k.field == "status" ? a->statusId : a->priorityId;
                const std::string& y = k.field == "status" ? b->statusId : b->priorityId;
                // Status and priority compare by their id texts, not by their names or any rank.
                c = x.compare(y);
            } else {
                c = num(a) < num(b) ? -1 : num(a) > num(b) ? 1 : 0;
            }
            if (c != 0) {
                return k.desc ? c > 0 : c < 0;
            }
        }
        (void)st;
        return num(a) < num(b);
    };
}

} // namespace

// Every query word must be a prefix of some word in the text, in any order and case: "Login fails
// on Save" matches "sav log" but not "logs". A query with no words matches nothing.
bool TextMatches(std::string_view text, std::string_view query) {
    std::vector<std::string> have = words(text);
    std::vector<std::string> want = words(query);
    if (want.empty()) {
        return false;
    }
    for (const auto& w : want) {
        bool found = std::any_of(
            have.begin(), have.end(), [&](const std::string& h) { return h.starts_with(w); });
        if (!found) {
            return false;
        }
    }
    return true;
}

// Tokenizes, parses, compiles and builds the comparator before touching any issue, so a bad query
// fails without partial results. Without a condition every issue matches. user chooses the zone in
// which date literals are read. The stable sort keeps the store's order among issues the
// comparator calls equal. The returned pointers point into store.issues and stay valid only as
// long as those elements do.
Result<std::vector<const IssueRec*>> RunJql(const Store& store, std::string_view jql, int user) {
    Parser parser(QUORVEX_TRY(tokenize(jql)));
    Query q = QUORVEX_TRY(parser.Parse());
    Pred pred = [](const IssueRec&) { return true; };
    if (q.where) {
        Compiler c(store, user);
        pred = QUORVEX_TRY(c.Compile(*q.where));
    }
    auto less = QUORVEX_TRY(comparator(store, q.order));
    std::vector<const IssueRec*> out;
    for (const auto& i : store.issues) {
        if (pred(i)) {
            out.push_back(&i);
        }
    }
    std::stable_sort(out.begin(), out.end(), less);
    return out;
}

} // namespace quorvex::jirasim
