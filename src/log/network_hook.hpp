// The log's network hook: every entry of a push, formatted as the log writes it, sent to a
// TCP endpoint (host:port) over a new connection per entry.
#pragma once

#include "log/logger.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::log {

class TCPHook : public Hook {
public:
    TCPHook(Logger& logger, std::string endpoint)
        : m_logger(logger), m_endpoint(std::move(endpoint)) {}

    Status Fire(Entry& entry) override;

private:
    Logger& m_logger;
    std::string m_endpoint;
};

// Adds a TCPHook for endpoint (host:port) when it is set and a test connection works;
// otherwise warns and adds nothing.
void InitNetworkLogging(const std::optional<std::string>& endpoint);

// Opens a TCP connection to host:port; for the TCP hook and its start-up test.
Result<int> DialTCP(std::string_view endpoint);

} // namespace quorvex::log
