// The mapping sections of the configuration file, written from what both sites offer:
// the issue types and request types paired by name, the epic and request type fields, the
// priorities and security levels paired by name, the custom fields of the same name that the
// push converts, and a one-way workflow mapping from each source status to the target
// transition into the status of the same name. config get --format yaml prints them.
#pragma once

#include "core/error.hpp"
#include "jira/connection.hpp"
#include "report/catalogue.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace quorvex::report {

// Whether the push copies a custom field of sourceType into one of targetType (asked of the
// field conversions, which live above this floor).
using PairConverts = std::function<bool(std::string_view sourceType, std::string_view targetType)>;

// The sections as YAML text, nested under serverFrom, serverTo and syncSettings, with a
// comment on every paired value and on what found no partner.
std::string
MappingSections(const SiteCatalogue& from, const SiteCatalogue& to, const PairConverts& converts);

// The label both sides share for a name: its letters and digits in lower case ("Sub-task"
// and "Subtask" both give subtask).
std::string MappingLabel(std::string_view name);

// config get --format yaml: reads both sites and prints the sections on standard output.
Status runGetConfigYaml(const jira::Mirrant& mirrant, const PairConverts& converts);

} // namespace quorvex::report
