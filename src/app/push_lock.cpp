/*
 * Derives what decides which pushes exclude each other. SiteIdentity normalizes a server's base
 * URL, PairIdentity joins both sites and both upper-cased project keys into one text, and
 * PairLockFile names a file after the sanitized keys and a 64-bit FNV-1a hash of that text. As a
 * result, configurations that differ only in letter case, trailing slashes or an omitted default
 * port share one lock file.
 */
#include "app/push_lock.hpp"

#include "core/text.hpp"

#include <cctype>
#include <cstdint>

namespace quorvex::app {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// A project key as part of a file name: letters, digits and underscores are all a key holds.
std::string fileNamePart(std::string_view key) {
    std::string out;
    for (char c : upper(key)) {
        // Upper-cases first, then replaces every other character, e.g. "ab-1" becomes "AB_1".
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    }
    return out;
}

// FNV-1a: two different pairs sharing a lock would only make one of them wait.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::string SiteIdentity(const config::Server& server) {
    const std::string scheme = server.scheme.empty() ? "https" : ToLower(server.scheme);
    // A port of 0 counts as unset: 80 for http and 443 for any other scheme.
    const std::int64_t port = server.port != 0 ? server.port : (scheme == "http" ? 80 : 443);
    std::string path = server.path;
    // "jira/" becomes "/jira", and a path of only slashes becomes empty.
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    if (!path.empty() && path.front() != '/') {
        path.insert(path.begin(), '/');
    }
    return Sprintf("%s://%s:%d%s", scheme, ToLower(TrimSpace(server.host)), port, path);
}

std::string PairIdentity(const config::Config& conf) {
    return Sprintf("%s on %s -> %s on %s",
                   upper(conf.serverFrom.projectkey),
                   SiteIdentity(conf.serverFrom),
                   upper(conf.serverTo.projectkey),
                   SiteIdentity(conf.serverTo));
}

std::filesystem::path PairLockFile(const std::filesystem::path& dir, const config::Config& conf) {
    // %016x zero-pads the hash to 16 hex digits, so every name has the same shape.
    return dir
           / Sprintf("push-%s-to-%s-%016x.lock",
                     fileNamePart(conf.serverFrom.projectkey),
                     fileNamePart(conf.serverTo.projectkey),
                     fnv1a(PairIdentity(conf)));
}

} // namespace quorvex::app
