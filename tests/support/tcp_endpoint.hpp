// A TCP endpoint on 127.0.0.1 (ephemeral port) for log tests. Connections are read
// after the fact: the kernel keeps what each finished connection sent until then.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quorvex::testing {

class TCPEndpoint {
public:
    TCPEndpoint() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 256);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }

    ~TCPEndpoint() { ::close(m_fd); }

    TCPEndpoint(const TCPEndpoint&) = delete;
    TCPEndpoint& operator=(const TCPEndpoint&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    // What each connection made so far sent, in the order they came.
    std::vector<std::string> Received() {
        std::vector<std::string> got;
        while (true) {
            int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) {
                return got;
            }
            ::fcntl(c, F_SETFL, 0);
            std::string data;
            char buf[4096];
            ssize_t n = 0;
            while ((n = ::read(c, buf, sizeof buf)) > 0) {
                data.append(buf, static_cast<size_t>(n));
            }
            ::close(c);
            got.push_back(data);
        }
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace quorvex::testing
