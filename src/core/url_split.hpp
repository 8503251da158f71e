// A URL text split into its parts, the one reading of URL syntax both URL forms of the program
// build on (config/urls.hpp for configured addresses and issue links, http/url.hpp for
// requests): nothing decoded, nothing checked beyond the syntax.
#pragma once

#include "core/error.hpp"

#include <string>
#include <string_view>

namespace quorvex {

struct URLParts {
    std::string scheme; // as written
    bool hasAuthority = false;
    std::string userInfo; // before the last "@" of the authority
    bool hasUserInfo = false;
    std::string host; // host[:port]
    // The path; for "scheme:rest" without "//" and "/" (mailto:x), the rest.
    std::string path;
    std::string rawQuery;
    bool hasQuery = false;
    std::string fragment;
    bool hasFragment = false;
};

// The parts of text. requestTarget reads it as the target of a request line: no fragment,
// not empty, and either with a scheme or a path from the root; an authority only after a
// scheme. The errors name the fault only ("missing protocol scheme"); callers add the text.
Result<URLParts> SplitURL(std::string_view text, bool requestTarget = false);

} // namespace quorvex
