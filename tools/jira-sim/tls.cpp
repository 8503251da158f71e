/*
 * Creates a throwaway certificate authority and server certificates signed by it, all kept as PEM
 * text. Make generates a P-256 key and a self-signed CA certificate. Issue reads that PEM back,
 * makes a fresh server key, and signs a certificate for the given DNS names and IP addresses. The
 * helpers in the anonymous namespace hold OpenSSL objects in unique_ptr deleters, so every early
 * return frees them.
 */
#include "tls.hpp"

#include <atomic>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quorvex::jirasim {
namespace {

struct keyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct certFree {
    void operator()(X509* c) const { X509_free(c); }
};

struct bioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

using Key = std::unique_ptr<EVP_PKEY, keyFree>;
using Cert = std::unique_ptr<X509, certFree>;
using Bio = std::unique_ptr<BIO, bioFree>;

// Copies the memory BIO's contents into a string. The BIO still owns its buffer, so the copy must
// be made before the BIO is freed.
std::string drain(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(n));
}

// The key is written without a cipher or passphrase, so the PEM holds it unencrypted.
Result<std::string> keyPEM(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
        return Fail("cannot write a private key");
    }
    return drain(bio.get());
}

Result<std::string> certPEM(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(bio.get(), cert)) {
        return Fail("cannot write a certificate");
    }
    return drain(bio.get());
}

// EVP_EC_gen returns null on failure, so callers test the Key before using it.
Key newKey() {
    return Key(EVP_EC_gen("P-256"));
}

// Builds the extension from OpenSSL's configuration-string syntax. The issuer goes into the
// context so that values such as "keyid" can be derived from it. X509_add_ext takes a copy, so the
// local extension is freed whether or not adding it succeeded.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) {
        return false;
    }
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Serial numbers differ between the certificates of one process, as clients expect.
long nextSerial() {
    static std::atomic<long> serial{1};
    return serial++;
}

Cert newCert(EVP_PKEY* key, std::string_view commonName) {
    Cert cert(X509_new());
    // The value 2 selects an X.509 v3 certificate, which the extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), nextSerial());
    // An hour back covers clocks a little apart.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // notAfter lies a day ahead: 24 * 3600 = 86400 seconds.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name,
                               "CN",
                               MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.data()),
                               static_cast<int>(commonName.size()),
                               -1,
                               0);
    return cert;
}

} // namespace

Result<TestAuthority> TestAuthority::Make(std::string_view commonName) {
    Key key = newKey();
    if (!key) {
        return Fail("cannot make a key for the test authority");
    }
    Cert cert = newCert(key.get(), commonName);
    // Issuer equal to subject makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    // CA:TRUE and keyCertSign let clients accept this as a trust anchor. The subject key
    // identifier hash is what an issued certificate's authority key identifier "keyid" points back
    // to.
    if (!addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        || !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash")
        || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        return Fail("cannot make the test authority's certificate");
    }
    TestAuthority ca;
    ca.m_identity.certPEM = QUORVEX_TRY(certPEM(cert.get()));
    ca.m_identity.keyPEM = QUORVEX_TRY(keyPEM(key.get()));
    return ca;
}

Result<TLSIdentity> TestAuthority::Issue(const std::vector<std::string>& dnsNames,
                                         const std::vector<std::string>& ipAddresses) const {
    // The authority is kept only as PEM, so each call parses its certificate and key afresh.
    Bio caCertBio(
        BIO_new_mem_buf(m_identity.certPEM.data(), static_cast<int>(m_identity.certPEM.size())));
    Cert caCert(PEM_read_bio_X509(caCertBio.get(), nullptr, nullptr, nullptr));
    Bio caKeyBio(
        BIO_new_mem_buf(m_identity.keyPEM.data(), static_cast<int>(m_identity.keyPEM.size())));
    Key caKey(PEM_read_bio_PrivateKey(caKeyBio.get(), nullptr, nullptr, nullptr));
    Key key = newKey();
    if (!caCert || !caKey || !key) {
        return Fail("cannot read the test authority or make a server key");
    }
    std::string names;
    for (const auto& dns : dnsNames) {
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    }
    for (const auto& ip : ipAddresses) {
        names += (names.empty() ? "IP:" : ",IP:") + ip;
    }
    // The common name is the first DNS name, or "jira-sim" when there is none.
    Cert cert = newCert(key.get(), dnsNames.empty() ? "jira-sim" : dnsNames.front());
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    // With no names at all, the subject-alternative-name extension is left out rather than added
    // empty.
    if (!addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid")
        || (!names.empty() && !addExtension(cert.get(), caCert.get(), NID_subject_alt_name, names))
        || X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0) {
        return Fail("cannot make a server certificate");
    }
    TLSIdentity id;
    id.certPEM = QUORVEX_TRY(certPEM(cert.get()));
    id.keyPEM = QUORVEX_TRY(keyPEM(key.get()));
    return id;
}

} // namespace quorvex::jirasim
