// What a Jira exchange hands back: the HTTP answer it came from (so callers can test the status
// of a failure) and its error, as Client::Do does; an operation that decodes the answer hands
// back its value beside them (ServiceResult). One record for every layer: the client, the
// services and the base client of the configuration report.
#pragma once

#include "core/error.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace quorvex::jira {

struct Response;

// A response (absent when none came), an error, or both (a non-2xx answer, a body that did
// not decode).
struct DoResult {
    std::unique_ptr<Response> resp;
    std::optional<quorvex::Error> err;

    explicit operator bool() const { return !err.has_value(); }
};

template <class T> struct ServiceResult : DoResult {
    ServiceResult() = default;

    // A call that failed before any answer came.
    ServiceResult(quorvex::Error e) : DoResult{nullptr, std::move(e)} {}

    // The decoded answer; left empty (or partly filled, where an operation says so) when
    // the call failed.
    T value{};
};

} // namespace quorvex::jira
