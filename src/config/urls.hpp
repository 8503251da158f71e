// Server base URLs and the rewriting of issue links: BuildURL, GetDomainFromURL,
// CustomIssueLink (on Config) and ReplaceDomainInURL, over a small URL record.
#pragma once

#include "config/config.hpp"
#include "core/error.hpp"

#include <string>
#include <string_view>

namespace quorvex::config {

// A URL split into its parts; texts are kept as written (no decoding).
struct URL {
    std::string scheme;
    std::string userinfo; // never printed by String() when empty
    std::string host;     // host[:port]
    std::string path;
    std::string rawQuery;
    bool forceQuery = false;
    std::string fragment;
    std::string opaque; // for scheme:opaque forms such as mailto:x

    // The host without its port (brackets of an IPv6 literal removed).
    std::string Hostname() const;

    // scheme://[userinfo@]host/path?query#fragment; a "/" is put between host and a
    // path that lacks one.
    std::string String() const;
};

// The URL text with any user:password part replaced by "xxxxx", for messages.
std::string RedactURL(std::string_view text);

// Lenient parse: relative references are accepted.
Result<URL> ParseURL(std::string_view text);

// Strict parse for a request target: an absolute URL (scheme) or an absolute path.
Result<URL> ParseRequestURI(std::string_view text);

// scheme (https when empty) :// host[:port] [/path]; an empty host is fatal.
URL BuildURL(const Server& server);

// The last two labels of the URL's host, without port ("b.c" for a.b.c:8443).
std::string GetDomainFromURL(const URL& url);

// Puts the scheme and host of newDomain into link; on any problem logs at error level
// and returns link unchanged.
std::string ReplaceDomainInURL(std::string_view link, std::string_view newDomain);

} // namespace quorvex::config
