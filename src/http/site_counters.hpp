// What one site's requests came to in a run: every attempt sent, the retries among them and
// the 429 answers. One set per site, shared by every clone of the site's transport and safe
// to count into from several threads.
#pragma once

#include <atomic>

namespace quorvex::http {

struct SiteCounters {
    std::atomic<long> requests{0};
    std::atomic<long> retries{0};
    std::atomic<long> tooManyRequests{0};
    // Attempts that may change something on the site: neither reads nor searches.
    std::atomic<long> writes{0};
};

} // namespace quorvex::http
