/*
 * Builds errors prefixed with a context in two ways: Wrap also keeps the cause so Find can reach
 * its detail, while Embed keeps only its text.
 */
#include "core/error.hpp"

#include <string>

namespace quorvex {

Error Wrap(std::string_view context, Error cause) {
    Error e(std::string(context) + ": " + cause.text());
    e.m_cause = std::make_shared<const Error>(std::move(cause));
    return e;
}

Error Embed(std::string_view context, const Error& cause) {
    return Error(std::string(context) + ": " + cause.text());
}

} // namespace quorvex
