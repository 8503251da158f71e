// Certificates for serving a simulated site over HTTPS, made in memory when a test starts:
// a certificate authority of the test's own and server certificates it signs, so that
// clients verify them as they would a company's authority, with nothing on disk to expire.
#pragma once

#include "core/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jirasim {

// A certificate and its private key, both PEM.
struct TLSIdentity {
    std::string certPEM;
    std::string keyPEM;
};

class TestAuthority {
public:
    // A new authority (P-256 key, valid for a day) named commonName.
    static Result<TestAuthority> Make(std::string_view commonName);

    // A server certificate for the given DNS names and IP addresses (subject alternative
    // names), signed by this authority.
    Result<TLSIdentity> Issue(const std::vector<std::string>& dnsNames,
                              const std::vector<std::string>& ipAddresses) const;

    // The authority's own certificate, what a client is told to trust.
    const std::string& CertPEM() const { return m_identity.certPEM; }

private:
    TLSIdentity m_identity;
};

} // namespace quorvex::jirasim
