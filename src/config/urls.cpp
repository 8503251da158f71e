/*
 * Parses URL text into the URL record, prints it back, and builds or rewrites the server and issue
 * links of the configuration. ParseURL and ParseRequestURI both go through parse, which takes the
 * parts from SplitURL and chooses between the opaque form and the authority form. String puts
 * those parts back together, so ReplaceDomainInURL can swap scheme and host and keep the rest as
 * written. Every message here that quotes a URL passes it through RedactURL first, so a
 * user:password part is not logged.
 */
#include "config/urls.hpp"

#include "core/text.hpp"
#include "core/url_split.hpp"
#include "log/logger.hpp"

#include <cctype>

namespace quorvex::config {
namespace {

// A host fails if it holds any listed character; ':' for a port and IPv6 brackets pass, so "a
// b.com" fails but "[::1]:8080" passes.
bool validHost(std::string_view host) {
    for (char c : host) {
        if (c == ' ' || c == '%' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^'
            || c == '`' || c == '{' || c == '|' || c == '}') {
            return false;
        }
    }
    return true;
}

// viaRequest goes to SplitURL unchanged and picks the strict request-target reading; any split
// error is reworded with the redacted text in front.
Result<URL> parse(std::string_view text, bool viaRequest) {
    auto fail = [&](std::string_view why) {
        return Fail(Sprintf("parse %q: %s", RedactURL(text), why));
    };
    auto parts = SplitURL(text, viaRequest);
    if (!parts) {
        return fail(parts.error().text());
    }
    URL u;
    u.scheme = std::move(parts->scheme);
    u.fragment = std::move(parts->fragment);
    u.rawQuery = std::move(parts->rawQuery);
    // A bare '?' ("x?") leaves rawQuery empty, so forceQuery keeps it and String prints the '?'
    // again.
    u.forceQuery = parts->hasQuery && u.rawQuery.empty();
    // A scheme with no "//" and a path not starting with '/' is the opaque form: "mailto:x" keeps
    // "x" in opaque and never sets host or path.
    if (!u.scheme.empty() && !parts->hasAuthority && !parts->path.starts_with('/')) {
        u.opaque = std::move(parts->path);
        return u;
    }
    if (parts->hasAuthority) {
        if (!validHost(parts->host)) {
            return fail("invalid character in host name");
        }
        u.userinfo = std::move(parts->userInfo);
        u.host = std::move(parts->host);
    }
    u.path = std::move(parts->path);
    return u;
}

} // namespace

std::string RedactURL(std::string_view text) {
    // Credentials are looked for only between the first "//" and the next '/', '?' or '#', so an
    // '@' in the path or query is left alone.
    auto start = text.find("//");
    if (start == std::string_view::npos) {
        return std::string(text);
    }
    start += 2;
    auto end = text.find_first_of("/?#", start);
    auto at = text.substr(start, end == std::string_view::npos ? end : end - start).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(text);
    }
    return std::string(text.substr(0, start)) + "xxxxx" + std::string(text.substr(start + at));
}

Result<URL> ParseURL(std::string_view text) {
    return parse(text, false);
}

Result<URL> ParseRequestURI(std::string_view text) {
    return parse(text, true);
}

std::string URL::Hostname() const {
    std::string_view h = host;
    // A bracketed literal loses its brackets and port: "[::1]:443" gives "::1"; with no closing
    // bracket, everything after '[' is kept.
    if (h.starts_with('[')) {
        auto close = h.find(']');
        return std::string(h.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    // Otherwise whatever follows the last ':' counts as the port: "h.com:8443" gives "h.com".
    if (auto colon = h.rfind(':'); colon != std::string_view::npos) {
        return std::string(h.substr(0, colon));
    }
    return std::string(h);
}

std::string URL::String() const {
    std::string out;
    if (!scheme.empty()) {
        out += scheme + ":";
    }
    if (!opaque.empty()) {
        out += opaque;
    } else {
        // "//" is written only when something follows it; a scheme with empty host, path and
        // userinfo prints "s:" alone.
        if (!scheme.empty() || !host.empty() || !userinfo.empty()) {
            if (!host.empty() || !path.empty() || !userinfo.empty()) {
                out += "//";
            }
            if (!userinfo.empty()) {
                out += userinfo + "@";
            }
            out += host;
        }
        // A relative path after a host needs a separator: host "h" and path "x" print "h/x".
        if (!path.empty() && path[0] != '/' && !host.empty()) {
            out += "/";
        }
        out += path;
    }
    if (forceQuery || !rawQuery.empty()) {
        out += "?" + rawQuery;
    }
    if (!fragment.empty()) {
        out += "#" + fragment;
    }
    return out;
}

URL BuildURL(const Server& server) {
    if (server.host.empty()) {
        log::Fatal("Server Host Field is empty. Please check your configuration file");
    }
    URL u;
    u.scheme = server.scheme.empty() ? "https" : server.scheme;
    u.host = server.host;
    // Port 0 means none is added: host "jira.x" with port 8443 becomes "jira.x:8443".
    if (server.port != 0) {
        u.host += ":" + std::to_string(server.port);
    }
    u.path = server.path;
    return u;
}

std::string GetDomainFromURL(const URL& url) {
    std::string host = url.Hostname();
    auto last = host.rfind('.');
    if (last == std::string::npos) {
        return host;
    }
    // The last==0 guard stops last-1 from wrapping around, so ".com" comes back whole. "a.b.c"
    // gives "b.c", and a host with one or two labels comes back unchanged.
    auto secondLast = last == 0 ? std::string::npos : host.rfind('.', last - 1);
    return secondLast == std::string::npos ? host : host.substr(secondLast + 1);
}

std::string Config::CustomIssueLink(std::string_view defaultLink) const {
    if (serverTo.issueLinkURL.empty()) {
        return std::string(defaultLink);
    }
    // The link must read as an absolute URL or absolute path; on success it is returned as
    // written, not printed again from the parts.
    auto parsed = ParseRequestURI(serverTo.issueLinkURL);
    if (!parsed) {
        log::Error(Sprintf("Invalid URL provided: %v", parsed.error()));
        return std::string(defaultLink);
    }
    return serverTo.issueLinkURL;
}

std::string ReplaceDomainInURL(std::string_view link, std::string_view newDomain) {
    auto parsed = ParseURL(link);
    if (!parsed) {
        log::Error(Sprintf("Error parsing URL: %v", parsed.error()));
        return std::string(link);
    }
    auto domain = ParseURL(newDomain);
    if (!domain) {
        log::Error(Sprintf("Error parsing new domain: %v", domain.error()));
        return std::string(link);
    }
    // The same host means there is nothing to rewrite, so the link comes back byte for byte.
    if (parsed->host == domain->host) {
        return std::string(link);
    }
    if (!domain->path.empty() || !domain->rawQuery.empty()) {
        log::Error(
            Sprintf("New domain should not include a path or query: %v", RedactURL(newDomain)));
        return std::string(link);
    }
    parsed->scheme = domain->scheme;
    parsed->host = domain->host;
    return parsed->String();
}

} // namespace quorvex::config
