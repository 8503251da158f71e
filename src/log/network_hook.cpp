/*
 * Sends log entries over TCP. DialTCP resolves host:port and tries each resolved address until one
 * connects, and TCPHook formats an entry with the logger's current formatter and sends it on a
 * connection opened and closed for that entry alone. At start-up one test connection is made, and
 * the hook is added only if it succeeds.
 */
#include "log/network_hook.hpp"

#include "core/text.hpp"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::log {

Result<int> DialTCP(std::string_view endpoint) {
    // The last colon splits host from port, so "[::1]:9000" gives host "[::1]" and port "9000";
    // the brackets come off below.
    auto colon = endpoint.rfind(':');
    if (colon == std::string_view::npos) {
        return Fail(Sprintf("dial tcp %s: missing port in address", endpoint));
    }
    std::string host(endpoint.substr(0, colon));
    std::string port(endpoint.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An empty host, as in ":9000", is passed as null, which resolves to the local host.
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        return Fail(Sprintf("dial tcp %s: %s", endpoint, gai_strerror(rc)));
    }
    int lastErr = ECONNREFUSED;
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            freeaddrinfo(found);
            return fd;
        }
        lastErr = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    return Fail(Sprintf("dial tcp %s: connect: %s", endpoint, std::strerror(lastErr)));
}

Status TCPHook::Fire(Entry& entry) {
    auto line = m_logger.CurrentFormatter()->Format(entry);
    if (!line) {
        return Fail(line.error());
    }
    auto fd = DialTCP(m_endpoint);
    if (!fd) {
        // Written directly so this warning does not fire the hook again and open another failing
        // connection.
        m_logger.WriteDirect(Level::Warning,
                             "Connection to the TCP logging endpoint failed. " + fd.error().text());
        return Fail(fd.error());
    }
    std::string_view rest = *line;
    int err = 0;
    while (!rest.empty()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a short
        // send loops to send the rest.
        ssize_t n = ::send(*fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            break;
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(*fd);
    if (err != 0) {
        return Fail(Sprintf("write tcp %s: %s", m_endpoint, std::strerror(err)));
    }
    return {};
}

void InitNetworkLogging(const std::optional<std::string>& endpoint) {
    if (!endpoint) {
        return;
    }
    auto fd = DialTCP(*endpoint);
    if (!fd) {
        Warning("Connection to the TCP logging endpoint failed. " + fd.error().text());
        return;
    }
    ::close(*fd);
    Default().AddHook(std::make_shared<TCPHook>(Default(), *endpoint));
}

} // namespace quorvex::log
