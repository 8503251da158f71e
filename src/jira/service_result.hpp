// What a Jira service operation hands back: its value, the HTTP answer it came from (so
// callers can test the status of a failure) and its error, as Client::Do does.
#pragma once

#include "core/error.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace quorvex::jira {

struct Response;

template <class T> struct ServiceResult {
    ServiceResult() = default;

    // A call that failed before any answer came.
    ServiceResult(quorvex::Error e) : err(std::move(e)) {}

    // The decoded answer; left empty (or partly filled, where an operation says so) when
    // the call failed.
    T value{};
    // Absent when no request was sent or no answer came.
    std::unique_ptr<Response> resp;
    std::optional<quorvex::Error> err;

    explicit operator bool() const { return !err.has_value(); }
};

} // namespace quorvex::jira
