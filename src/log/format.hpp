// The two line formats of the log: JSON lines (the push and every start-up) and the text
// lines of `config get`.
#pragma once

#include "log/logger.hpp"

#include <string>

namespace quorvex::log {

// One JSON object per line, keys in alphabetical order.
class JSONFormatter : public Formatter {
public:
    Result<std::string> Format(const Entry& entry) const override;
};

// The text line of `config get`: time="..." level=INFO msg="..." file="...".
class CustomFormatter : public Formatter {
public:
    explicit CustomFormatter(std::string timeLayout = "RFC3339")
        : m_timeLayout(std::move(timeLayout)) {}

    Result<std::string> Format(const Entry& entry) const override;

private:
    std::string m_timeLayout;
};

} // namespace quorvex::log
