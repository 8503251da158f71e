#include "config/urls.hpp"

#include "core/text.hpp"
#include "log/logger.hpp"

#include <cctype>

namespace quorvex::config {
namespace {

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) {
        return false;
    }
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool hasControl(std::string_view s) {
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

bool validHost(std::string_view host) {
    for (char c : host) {
        if (c == ' ' || c == '%' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^'
            || c == '`' || c == '{' || c == '|' || c == '}') {
            return false;
        }
    }
    return true;
}

Result<URL> parse(std::string_view text, bool viaRequest) {
    auto fail = [&](std::string_view why) {
        return Fail(Sprintf("parse %q: %s", RedactURL(text), why));
    };
    if (hasControl(text)) {
        return fail("invalid control character in URL");
    }
    URL u;
    std::string_view rest = text;
    if (!viaRequest) {
        if (auto hash = rest.find('#'); hash != std::string_view::npos) {
            u.fragment = rest.substr(hash + 1);
            rest = rest.substr(0, hash);
        }
    }
    if (viaRequest && rest.empty()) {
        return fail("empty url");
    }
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        std::string_view maybe = rest.substr(0, colon);
        if (maybe.find_first_of("/?") == std::string_view::npos) {
            if (validScheme(maybe)) {
                u.scheme = maybe;
                rest = rest.substr(colon + 1);
            } else if (colon == 0) {
                return fail("missing protocol scheme");
            }
        }
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.rawQuery = rest.substr(q + 1);
        u.forceQuery = u.rawQuery.empty();
        rest = rest.substr(0, q);
    }
    if (!rest.starts_with('/')) {
        if (!u.scheme.empty()) {
            u.opaque = rest;
            return u;
        }
        if (viaRequest) {
            return fail("invalid URI for request");
        }
        auto colon = rest.find(':');
        auto slash = rest.find('/');
        if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
            return fail("first path segment in URL cannot contain colon");
        }
    }
    if ((!u.scheme.empty() || !viaRequest) && rest.starts_with("//")) {
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            u.userinfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
        }
        if (!validHost(authority)) {
            return fail("invalid character in host name");
        }
        u.host = authority;
    }
    u.path = rest;
    return u;
}

} // namespace

std::string RedactURL(std::string_view text) {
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
    if (h.starts_with('[')) {
        auto close = h.find(']');
        return std::string(h.substr(1, close == std::string_view::npos ? close : close - 1));
    }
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
        if (!scheme.empty() || !host.empty() || !userinfo.empty()) {
            if (!host.empty() || !path.empty() || !userinfo.empty()) {
                out += "//";
            }
            if (!userinfo.empty()) {
                out += userinfo + "@";
            }
            out += host;
        }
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
    auto secondLast = last == 0 ? std::string::npos : host.rfind('.', last - 1);
    return secondLast == std::string::npos ? host : host.substr(secondLast + 1);
}

std::string Config::CustomIssueLink(std::string_view defaultLink) const {
    if (serverTo.issueLinkURL.empty()) {
        return std::string(defaultLink);
    }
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
