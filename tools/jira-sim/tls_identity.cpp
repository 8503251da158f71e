#include "tls_identity.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <unistd.h>

namespace quorvex::jirasim {
namespace {

// Valid long enough for any test run, short enough to be worthless afterwards.
constexpr long kValiditySeconds = 7L * 24 * 3600;

struct Holder {
    TlsIdentity identity;
    std::string error;

    ~Holder() {
        if (!identity.caFile.empty()) {
            std::error_code ec;
            std::filesystem::remove(identity.caFile, ec);
        }
        X509_free(identity.cert);
        EVP_PKEY_free(identity.key);
    }
};

bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is its own issuer, so the "hash" subject key identifier is taken from its
    // public key, which must already be set.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) {
        return false;
    }
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

std::string makeIdentity(TlsIdentity& id) {
    id.key = EVP_EC_gen("P-256");
    id.cert = X509_new();
    if (id.key == nullptr || id.cert == nullptr) {
        return "cannot make a key";
    }
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        return "no random serial number";
    }
    // Clearing the top bit keeps the serial positive and within eight DER bytes.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(id.cert)) != nullptr;
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(id.cert);
    // Version value 2 means X.509 v3, which the extensions need, and notBefore is set a minute
    // back to allow for clock skew.
    ok = ok && X509_set_version(id.cert, 2) == 1
         && X509_gmtime_adj(X509_getm_notBefore(id.cert), -60) != nullptr
         && X509_gmtime_adj(X509_getm_notAfter(id.cert), kValiditySeconds) != nullptr
         && X509_set_pubkey(id.cert, id.key) == 1
         && X509_NAME_add_entry_by_txt(name,
                                       "CN",
                                       MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("jira-sim"),
                                       -1,
                                       -1,
                                       0)
                == 1
         && X509_set_issuer_name(id.cert, name) == 1
         && addExtension(id.cert, NID_basic_constraints, "critical,CA:TRUE")
         && addExtension(id.cert, NID_key_usage, "critical,digitalSignature,keyCertSign")
         && addExtension(id.cert, NID_ext_key_usage, "serverAuth")
         && addExtension(id.cert, NID_subject_key_identifier, "hash")
         && addExtension(id.cert, NID_subject_alt_name, "IP:127.0.0.1")
         && X509_sign(id.cert, id.key, EVP_sha256()) > 0;
    if (!ok) {
        return "cannot make the certificate";
    }
    // mkstemp fills in the XXXXXX in path's buffer, so path then names the created file.
    std::string path = (std::filesystem::temp_directory_path() / "jira-sim-ca-XXXXXX").string();
    int fd = mkstemp(path.data());
    if (fd < 0) {
        return "cannot create " + path;
    }
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
        return "cannot write " + path;
    }
    // It is recorded before writing, so Holder still removes a half-written file.
    id.caFile = path;
    ok = PEM_write_X509(file, id.cert) == 1;
    ok = std::fclose(file) == 0 && ok;
    return ok ? "" : "cannot write " + path;
}

} // namespace

Result<const TlsIdentity*> SharedTlsIdentity() {
    static Holder holder;
    static std::once_flag once;
    // Runs only once, so a failure is kept and returned again, never retried.
    std::call_once(once, [] { holder.error = makeIdentity(holder.identity); });
    if (!holder.error.empty()) {
        return Fail("tls: " + holder.error);
    }
    return &holder.identity;
}

} // namespace quorvex::jirasim
