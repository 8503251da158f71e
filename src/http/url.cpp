/*
 * Parses URL text into a Url through SplitURL, resolves relative references against a base, and
 * writes a Url back out in full or redacted form; it also escapes, unescapes, encodes and reads
 * query text. Parse lower-cases the scheme and checks the port. ResolveReference copies each part
 * from either the base or the reference and then drops dot segments from the path. String and
 * Redacted both go through one formatter that percent-encodes what a request line cannot carry;
 * Redacted leaves out the user info, and RedactURL turns unparsable text into a placeholder
 * instead of echoing it.
 */
#include "http/url.hpp"

#include "core/text.hpp"
#include "core/url_split.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quorvex::http {
namespace {

// Accepts only an all-digit port, and an empty port passes because all_of holds on no characters.
// For a Host of "h:8a" it fails, naming only the port text "8a" and not the rest of the URL.
Status checkPort(const Url& u) {
    std::string port = u.Port();
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return Fail(fmt::format("invalid port \":{}\" after host", port));
    }
    return {};
}

// Removes "." and ".." segments (the standard's remove_dot_segments).
std::string removeDotSegments(std::string_view path) {
    // The kept segments are views into path, so path must outlive this function's loop; the owned
    // result is built before returning.
    std::vector<std::string_view> out;
    bool absolute = !path.empty() && path.front() == '/';
    // The leading slash is put back once at the end, so scanning starts after it.
    size_t pos = absolute ? 1 : 0;
    bool trailingSlash = false;
    // Splits at each slash, and the segment with no slash after it ends the loop. An empty segment
    // after a final slash is kept, and it gives the result its trailing slash: "/a/b/../c/./"
    // keeps a, c and an empty segment, which gives "/a/c/".
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        std::string_view seg =
            path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        bool last = next == std::string_view::npos;
        // A "." or ".." in the last place still names a directory, so the output must end in a
        // slash: "/a/b/.." becomes "/a/".
        if (seg == ".") {
            trailingSlash = last;
        } else if (seg == "..") {
            // A ".." above the root has nothing to remove and is simply dropped, so "/../a"
            // becomes "/a".
            if (!out.empty()) {
                out.pop_back();
            }
            trailingSlash = last;
        } else {
            out.push_back(seg);
            trailingSlash = false;
        }
        if (last) {
            break;
        }
        pos = next + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result += out[i];
    }
    // No second slash is added when the result is just "/", as for "/a/..".
    if (trailingSlash && !result.empty() && result.back() != '/') {
        result += '/';
    }
    return result;
}

// Joins a relative reference path to the base's directory: base "/ctx/api/x" with "y" gives
// "/ctx/api/y". A base with an authority and an empty path counts as "/", and a base path with no
// slash at all is replaced outright.
std::string mergePaths(const Url& base, const std::string& refPath) {
    if (base.HasAuthority && base.Path.empty()) {
        return "/" + refPath;
    }
    size_t slash = base.Path.rfind('/');
    return slash == std::string::npos ? refPath : base.Path.substr(0, slash + 1) + refPath;
}

// Characters a request line cannot carry raw are percent-encoded; existing escapes and
// reserved characters stay as they are.
std::string encodeUnsafe(std::string_view s) {
    static constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        // Below 0x21 covers control characters and the space, and 0x7f and above covers DEL and
        // every non-ASCII byte. Each of these bytes goes out as an upper-case escape, so a space
        // becomes "%20". "%" is not in the list, which is what lets existing escapes pass through.
        if (u < 0x21 || u >= 0x7f || kUnsafe.find(c) != std::string_view::npos) {
            out += fmt::format("%{:02X}", u);
        } else {
            out += c;
        }
    }
    return out;
}

// The characters escape copies as they are; every other byte, "/", "&" and "=" included, is
// escaped, or turned into "+" when it is a space in query mode.
bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

std::string escape(std::string_view text, bool spaceAsPlus) {
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (unreserved(u)) {
            out += c;
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", u);
        }
    }
    return out;
}

// Builds the text form shared by String and Redacted; redact drops only the user info and its "@".
std::string format(const Url& u, bool redact) {
    std::string out;
    if (!u.Scheme.empty()) {
        out += u.Scheme + ":";
    }
    // A host is written after "//" even when the authority flag is unset.
    if (u.HasAuthority || !u.Host.empty()) {
        out += "//";
        if (u.HasUserInfo && !redact) {
            out += u.UserInfo + "@";
        }
        out += u.Host;
    }
    // A relative path written straight after a host would fuse with it (host "h" and path "p"
    // would give "//hp"), so a slash is put between them.
    if (!u.Path.empty() && !u.Host.empty() && u.Path.front() != '/') {
        out += '/';
    }
    out += encodeUnsafe(u.Path);
    // A query that is flagged present but empty is left out together with its "?", whereas a
    // present fragment is written even when empty.
    if (u.HasQuery && !u.RawQuery.empty()) {
        out += "?" + encodeUnsafe(u.RawQuery);
    }
    if (u.HasFragment) {
        out += "#" + encodeUnsafe(u.Fragment);
    }
    return out;
}

} // namespace

Result<Url> Url::Parse(std::string_view text) {
    // The text itself is not echoed: it may carry a password.
    auto fail = [](const Error& why) { return Fail("parse URL: " + why.text()); };
    // SplitURL does the splitting. Parse only copies the parts, lower-cases the scheme and, when
    // there is an authority, checks the port.
    auto parts = SplitURL(text);
    if (!parts) {
        return fail(parts.error());
    }
    Url u;
    u.Scheme = ToLower(parts->scheme);
    u.Fragment = std::move(parts->fragment);
    u.HasFragment = parts->hasFragment;
    u.RawQuery = std::move(parts->rawQuery);
    u.HasQuery = parts->hasQuery;
    u.HasAuthority = parts->hasAuthority;
    u.UserInfo = std::move(parts->userInfo);
    u.HasUserInfo = parts->hasUserInfo;
    u.Host = std::move(parts->host);
    // Only a URL with an authority has its port checked. A failure returns the port message under
    // the "parse URL: " prefix.
    if (u.HasAuthority) {
        if (auto st = checkPort(u); !st) {
            return fail(st.error());
        }
    }
    u.Path = std::move(parts->path);
    return u;
}

// For a bracketed IPv6 literal the text between the brackets is returned, so "[::1]:8080" gives
// "::1". Otherwise everything before the first colon is returned, so "example.com:443" gives
// "example.com".
std::string Url::Hostname() const {
    if (!Host.empty() && Host.front() == '[') {
        size_t close = Host.find(']');
        return Host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return Host.substr(0, Host.find(':'));
}

// The search for the colon starts at the closing bracket, which skips the colons inside an IPv6
// literal: "[::1]:8080" gives "8080". Without a bracket the first colon counts, so "h:1:2" gives
// "1:2", which checkPort then rejects.
std::string Url::Port() const {
    size_t from = Host.rfind(']');
    size_t colon = Host.find(':', from == std::string::npos ? 0 : from);
    return colon == std::string::npos ? std::string() : Host.substr(colon + 1);
}

Url Url::ResolveReference(const Url& ref) const {
    // t starts as a copy of ref, so the fragment always comes from ref. The query also comes from
    // ref, except where ref has neither a path nor a query.
    Url t = ref;
    // A reference with its own scheme stands alone; only its dot segments are removed.
    if (!ref.Scheme.empty()) {
        t.Path = removeDotSegments(ref.Path);
        return t;
    }
    t.Scheme = Scheme;
    // A reference with its own authority keeps that authority and takes only the base's scheme.
    if (ref.HasAuthority) {
        t.Path = removeDotSegments(ref.Path);
        return t;
    }
    t.UserInfo = UserInfo;
    t.HasUserInfo = HasUserInfo;
    t.Host = Host;
    t.HasAuthority = HasAuthority;
    // An empty reference path, as in "?q=1" or "#f", keeps the base path, and it keeps the base
    // query too when the reference brings none.
    if (ref.Path.empty()) {
        t.Path = Path;
        if (!ref.HasQuery) {
            t.RawQuery = RawQuery;
            t.HasQuery = HasQuery;
        }
        return t;
    }
    t.Path = removeDotSegments(ref.Path.front() == '/' ? ref.Path : mergePaths(*this, ref.Path));
    return t;
}

std::string Url::String() const {
    return format(*this, false);
}

std::string Url::Redacted() const {
    // Works on a copy, so this Url keeps its user info.
    Url u = *this;
    // "user:pass@host:3128" without a scheme parses as scheme "user" and an opaque rest;
    // whatever stands before an "@" there may still be a password.
    if (!u.HasAuthority) {
        // The last "@" is used, so a password that itself holds "@" is cut off whole. Path
        // "pass@host:3128" leaves "host:3128", and the parsed scheme "user" is cleared as well.
        if (size_t at = u.Path.rfind('@'); at != std::string::npos) {
            u.Scheme.clear();
            u.Path.erase(0, at + 1);
        }
    }
    return format(u, true);
}

// Empty text gives empty text rather than "<invalid URL>". Any parse failure gives the placeholder
// and never the text itself.
std::string RedactURL(std::string_view text) {
    if (text.empty()) {
        return std::string();
    }
    auto u = Url::Parse(text);
    return u ? u->Redacted() : std::string("<invalid URL>");
}

std::string QueryEscape(std::string_view text) {
    return escape(text, true);
}

std::string PathEscape(std::string_view text) {
    return escape(text, false);
}

// Takes the values by copy, so the sort leaves the caller's list in its own order. The sort is
// stable, so repeated keys keep their given order: {b=2, a=1, b=1} gives "a=1&b=2&b=1". No values
// give an empty string.
std::string EncodeQuery(QueryValues values) {
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
        return a.first < b.first;
    });
    std::string out;
    for (const auto& [k, v] : values) {
        if (!out.empty()) {
            out += '&';
        }
        out += QueryEscape(k) + "=" + QueryEscape(v);
    }
    return out;
}

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// A "+" becomes a space, but an escaped "%2B" stays "+", because decoded bytes are not looked at
// again: "a+b%2Bc" gives "a b+c".
std::string QueryUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
            continue;
        }
        // Both following characters must exist and be hex digits before anything is decoded.
        // Otherwise the "%" is copied and the next characters are read normally.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
            && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

// Splits at each "&" and compares the unescaped key of each pair, so "a%20b=1" matches the key "a
// b". The first match wins, and a pair without "=" gives an empty value. For "a=1&b=x+y" and key
// "b", the result is "x y".
std::optional<std::string> QueryValue(std::string_view rawQuery, std::string_view key) {
    size_t pos = 0;
    while (pos <= rawQuery.size()) {
        size_t end = rawQuery.find('&', pos);
        if (end == std::string_view::npos) {
            end = rawQuery.size();
        }
        const std::string_view pair = rawQuery.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        if (QueryUnescape(pair.substr(0, eq)) == key) {
            return eq == std::string_view::npos ? std::string()
                                                : QueryUnescape(pair.substr(eq + 1));
        }
        // After the last pair end equals the size, so pos moves past it and the loop stops.
        pos = end + 1;
    }
    return std::nullopt;
}

} // namespace quorvex::http
