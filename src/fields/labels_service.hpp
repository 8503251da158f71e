// Labels of a target issue: the source's labels, merged with the target's unless the
// source list overrides them, minus the labels the source's newest label change removed.
#pragma once

#include "core/error.hpp"
#include "jira/records.hpp"

#include <string>
#include <vector>

namespace quorvex::fields {

class SystemFieldService;

class LabelsService {
public:
    explicit LabelsService(SystemFieldService& service) : m_service(service) {}

    // Writes "labels", even as an empty list.
    void syncLabels();

    // The labels the newest label change of the source issue took away, in their earlier
    // order. A Cloud change log that cannot be read ends the run.
    std::vector<std::string> GetRemovedLabelsFromIssue();

private:
    SystemFieldService& m_service;
};

} // namespace quorvex::fields
