#include "core/url_split.hpp"

#include <cctype>

namespace quorvex {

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

// Any byte below 0x20, or 0x7F, makes the whole text invalid.
bool hasControl(std::string_view s) {
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace

Result<URLParts> SplitURL(std::string_view text, bool requestTarget) {
    if (hasControl(text)) {
        return Fail("invalid control character in URL");
    }
    URLParts u;
    std::string_view rest = text;
    if (!requestTarget) {
        // Only non-request text loses its fragment, and it is cut before the query is looked for,
        // so a "?" after the "#" stays in the fragment.
        if (auto hash = rest.find('#'); hash != std::string_view::npos) {
            u.fragment = rest.substr(hash + 1);
            u.hasFragment = true;
            rest = rest.substr(0, hash);
        }
    }
    if (requestTarget && rest.empty()) {
        return Fail("empty url");
    }
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        std::string_view maybe = rest.substr(0, colon);
        // A colon after a "/" or "?" belongs to the path or query, not to a scheme. Text like
        // "1x:y", whose scheme is invalid, falls through to the first-segment check below, while
        // ":x" fails here.
        if (maybe.find_first_of("/?") == std::string_view::npos) {
            if (validScheme(maybe)) {
                u.scheme = maybe;
                rest = rest.substr(colon + 1);
            } else if (colon == 0) {
                return Fail("missing protocol scheme");
            }
        }
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.rawQuery = rest.substr(q + 1);
        u.hasQuery = true;
        rest = rest.substr(0, q);
    }
    if (!rest.starts_with('/') && u.scheme.empty()) {
        if (requestTarget) {
            return Fail("invalid URI for request");
        }
        auto colon = rest.find(':');
        auto slash = rest.find('/');
        if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
            return Fail("first path segment in URL cannot contain colon");
        }
    }
    if ((!u.scheme.empty() || !requestTarget) && rest.starts_with("//")) {
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        u.hasAuthority = true;
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            u.userInfo = authority.substr(0, at);
            u.hasUserInfo = true;
            authority = authority.substr(at + 1);
        }
        u.host = authority;
    }
    u.path = rest;
    return u;
}

} // namespace quorvex
