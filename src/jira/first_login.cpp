/*
 * Builds the site name and fatal texts for the login guard, spots Jira Server's CAPTCHA refusal in
 * a response, and wraps a retry policy so it ends the run on either. GuardFirstLogin builds both
 * texts once, when the policy is made. On each answer it checks for a 401 before the site has
 * accepted any request, then for a CAPTCHA demand, and only then defers to the wrapped policy.
 */
#include "jira/first_login.hpp"

#include "core/text.hpp"
#include "log/logger.hpp"

namespace quorvex::jira {

std::string SiteName(const config::Server& server) {
    std::string name = server.host;
    if (server.port != 0) {
        name += ":" + std::to_string(server.port);
    }
    if (!server.path.empty()) {
        // A leading slash is added only when the path lacks one. For example, host "h", port 8443
        // and path "jira" give "h:8443/jira", and path "/jira" gives the same.
        name += (server.path.front() == '/' ? "" : "/") + server.path;
    }
    return name;
}

std::string FirstLoginRefusedText(std::string_view site, const config::Auth& auth) {
    // A configured token decides the wording, matching how authTransport picks token
    // authentication over basic.
    if (!auth.personalAccessToken.empty()) {
        return Sprintf("%s refused the personal access token on the first request (401 "
                       "Unauthorized): check auth.personalAccessToken of this site. Not tried "
                       "again.",
                       site);
    }
    return Sprintf("%s refused the login of user '%s' on the first request (401 Unauthorized): "
                   "check auth.username and auth.password of this site (on Cloud the password is "
                   "an API token). Not tried again: repeated failed logins lock a Jira Server "
                   "account behind a CAPTCHA.",
                   site,
                   auth.username);
}

bool AsksForCaptcha(const http::Response& resp) {
    // Only 403 answers are examined; a 401 is left to the first-login check.
    if (resp.StatusCode != 403) {
        return false;
    }
    // Both headers are lowercased and searched for a substring, so "AUTHENTICATION_DENIED" or a
    // reason naming "Captcha" matches in any case.
    return ToLower(resp.Header.Get("X-Seraph-LoginReason")).find("authentication_denied")
               != std::string::npos
           || ToLower(resp.Header.Get("X-Authentication-Denied-Reason")).find("captcha")
                  != std::string::npos;
}

std::string CaptchaRequiredText(std::string_view site, const config::Auth& auth) {
    return Sprintf("%s wants a CAPTCHA answered before it accepts another login of user '%s' "
                   "(403 Forbidden, too many failed logins): log in once in a browser as that "
                   "user and answer the CAPTCHA, or have a Jira administrator reset the user's "
                   "failed login count; then check auth.password of this site. Not tried again.",
                   site,
                   auth.username);
}

http::RetryPolicy GuardFirstLogin(http::RetryPolicy policy,
                                  std::shared_ptr<const http::Transport> site,
                                  std::string siteName,
                                  const config::Auth& auth) {
    return [policy = std::move(policy),
            site = std::move(site),
            text = FirstLoginRefusedText(siteName, auth),
            captcha = CaptchaRequiredText(siteName, auth)](const http::Response* resp,
                                                           const quorvex::Error* err) {
        // A null site skips this check. Once the site has accepted a request, a later 401 falls
        // through to the normal policy and may be retried.
        if (resp != nullptr && resp->StatusCode == 401 && site && !site->SiteAccepted()) {
            log::Fatal(text);
        }
        // Checked on every answer regardless of whether the site has accepted a request, since
        // each further try would be refused as well.
        if (resp != nullptr && AsksForCaptcha(*resp)) {
            log::Fatal(captcha);
        }
        return policy(resp, err);
    };
}

} // namespace quorvex::jira
