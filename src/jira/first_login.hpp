// A login refused on the very first request to a site is a wrong password, token or user
// name, not a passing fault: trying it ten more times only locks the account (Jira Server
// puts it behind a CAPTCHA after a few failed logins, which then breaks every other job
// using it). A refusal after the site has accepted the login once is retried as any fault.
// A site that already wants that CAPTCHA answered ends the run whenever it says so.
#pragma once

#include "config/config.hpp"
#include "http/retry.hpp"
#include "http/transport.hpp"

#include <memory>
#include <string>

namespace quorvex::jira {

// "127.0.0.1:8443/jira": the site as the configuration names it, for messages.
std::string SiteName(const config::Server& server);

// The line that ends the run when site refuses the login of auth on the first request.
std::string FirstLoginRefusedText(std::string_view site, const config::Auth& auth);

// Whether an answer is Jira Server's refusal of a login until a CAPTCHA is answered in a
// browser: 403 with X-Seraph-LoginReason AUTHENTICATION_DENIED, or with an
// X-Authentication-Denied-Reason that names a CAPTCHA.
bool AsksForCaptcha(const http::Response& resp);

// The line that ends the run when site wants a CAPTCHA answered for the user of auth.
std::string CaptchaRequiredText(std::string_view site, const config::Auth& auth);

// policy, except that a 401 answer before the site has accepted any request of site (the
// transport the requests go through, or a clone of it) ends the run at once with
// FirstLoginRefusedText, and an answer that asks for a CAPTCHA ends it at any time with
// CaptchaRequiredText: every further try would be refused as well.
http::RetryPolicy GuardFirstLogin(http::RetryPolicy policy,
                                  std::shared_ptr<const http::Transport> site,
                                  std::string siteName,
                                  const config::Auth& auth);

} // namespace quorvex::jira
