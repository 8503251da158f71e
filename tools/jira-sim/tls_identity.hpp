// The certificate of the sites that serve https: one self-signed certificate for 127.0.0.1,
// made once per process, shared by every such site, and written to a PEM file that a client
// can trust as its only authority.
#pragma once

#include "core/error.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>

namespace quorvex::jirasim {

struct TlsIdentity {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    std::string caFile; // the certificate in PEM form
};

// Made on first use; the file is removed when the process ends.
Result<const TlsIdentity*> SharedTlsIdentity();

} // namespace quorvex::jirasim
