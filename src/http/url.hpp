// URLs as quorvex handles them: parsing, resolution of relative references (so a site's
// context path is kept), query encoding with keys in ascending order, and the redacted form
// (no user:password) that is the only form written to logs and errors.
#pragma once

#include "core/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::http {

using QueryValues = std::vector<std::pair<std::string, std::string>>;

struct Url {
    std::string Scheme;
    // Raw "user:password" (or "user") before "@"; empty when absent.
    std::string UserInfo;
    bool HasUserInfo = false;
    // Host with an optional ":port", as written.
    std::string Host;
    // Whether "//" authority was present (a host, even an empty one).
    bool HasAuthority = false;
    // As written (percent-encoded form).
    std::string Path;
    std::string RawQuery;
    bool HasQuery = false;
    std::string Fragment;
    bool HasFragment = false;

    static Result<Url> Parse(std::string_view text);

    // Scheme and host present.
    bool IsAbs() const { return !Scheme.empty(); }

    // The host without the port (brackets of an IPv6 literal removed).
    std::string Hostname() const;
    // The port text, "" when none.
    std::string Port() const;

    // The reference resolved against this URL (the standard rules for relative references).
    Url ResolveReference(const Url& ref) const;

    // The text form; characters a request line cannot carry are percent-encoded.
    std::string String() const;

    // String() without the user:password part: what logs and errors show.
    std::string Redacted() const;
};

// The redacted form of a URL text; texts that do not parse are shown as "<invalid URL>"
// rather than risking a credential.
std::string RedactURL(std::string_view text);

// Escapes text for use as one query key or value ("a b&c" -> "a+b%26c").
std::string QueryEscape(std::string_view text);

// Escapes text for use as one path segment ("a b/c" -> "a%20b%2Fc").
std::string PathEscape(std::string_view text);

// Undoes QueryEscape; a "%" not followed by two hex digits stays as it is.
std::string QueryUnescape(std::string_view text);

// The unescaped value of the first key of a raw query; nullopt when the key is absent.
std::optional<std::string> QueryValue(std::string_view rawQuery, std::string_view key);

// "k1=v1&k2=v2" with keys in ascending order (values of one key keep their order).
std::string EncodeQuery(QueryValues values);

} // namespace quorvex::http
