// config check: the configuration file held against both live sites, read-only. Every id,
// name and user the mappings hold must exist on its side, every custom field pair must be
// one the push converts, every key must be one some reader knows and every value of the
// kind its reader takes. One line per finding.
#pragma once

#include "config/config.hpp"
#include "jira/connection.hpp"
#include "report/catalogue.hpp"

#include <string>
#include <vector>

namespace quorvex::check {

struct Finding {
    // Whether a run would fail (or stop, or leave out what the mapping names) because of it;
    // else it is a warning: the run goes on and ignores what the finding names.
    bool fails = false;
    std::string text;
};

// What the file shows without the sites: the decoder's complaints (decodeErrors), keys no
// reader knows, values of the wrong kind, and what the start of a push would refuse.
std::vector<Finding> FileFindings(const config::Config& conf,
                                  const config::Settings& settings,
                                  const std::vector<std::string>& decodeErrors);

// Looks a user up on a site: whether it exists (an error when the site could not say).
class UserLookup {
public:
    virtual ~UserLookup() = default;
    // name: a user name on Server, an account id on Cloud.
    virtual Result<bool> Exists(const std::string& name) const = 0;
};

// The sides of a check: what each site offers and how to look its users up.
struct CheckedSite {
    const report::SiteCatalogue& catalogue;
    const UserLookup& users;
};

// What the mappings name that the sites do not have.
std::vector<Finding> SiteFindings(const config::Config& conf,
                                  const config::Settings& settings,
                                  const CheckedSite& from,
                                  const CheckedSite& to);

// The whole check: the file, then both sites (read through mirrant). Logs each finding (at
// error level when it would fail a run, else at warning level) and a closing line; the exit
// status is 1 when some finding would fail a run, else 0.
int RunConfigCheck(const config::Config& conf,
                   const config::Settings& settings,
                   const std::vector<std::string>& decodeErrors,
                   const jira::Mirrant& mirrant);

} // namespace quorvex::check
