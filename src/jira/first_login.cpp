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
        name += (server.path.front() == '/' ? "" : "/") + server.path;
    }
    return name;
}

std::string FirstLoginRefusedText(std::string_view site, const config::Auth& auth) {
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

http::RetryPolicy GuardFirstLogin(http::RetryPolicy policy,
                                  std::shared_ptr<const http::Transport> site,
                                  std::string siteName,
                                  const config::Auth& auth) {
    return [policy = std::move(policy),
            site = std::move(site),
            text = FirstLoginRefusedText(siteName, auth)](const http::Response* resp,
                                                          const quorvex::Error* err) {
        if (resp != nullptr && resp->StatusCode == 401 && site && !site->SiteAccepted()) {
            log::Fatal(text);
        }
        return policy(resp, err);
    };
}

} // namespace quorvex::jira
