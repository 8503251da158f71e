// Certificate verification of the transport against a simulated site served over HTTPS
// with a certificate authority made for the test: extra authorities are trusted, unknown
// ones and certificates for another name are refused at once and never retried.
#include "core/clock.hpp"
#include "http/client.hpp"
#include "http/retry.hpp"
#include "http/transport.hpp"
#include "jira_sim.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvex::http {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
public:
    // nullopt unsets the variable.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        // The old value is kept before it is changed, so the destructor puts it back; a variable
        // unset before is unset again after.
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

    // A copy would restore the variable a second time.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Points at the caller's string, which must outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

struct TLSSite {
    jirasim::TestAuthority ca;
    std::unique_ptr<jirasim::Site> site;
    std::filesystem::path caFile;

    // A Server site whose certificate, signed by ca, names dnsNames and ipAddresses.
    TLSSite(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips)
        : ca(jirasim::TestAuthority::Make("quorvex test authority").value()) {
        jirasim::SiteOptions options;
        options.tlsIdentity = ca.Issue(dnsNames, ips).value();
        site = jirasim::Site::Start(std::string_view(R"({"flavour": "server",
            "users": [{"name": "alice", "password": "alice-pw"}]})"),
                                    options)
                   .value();
        // The site's port is in the file name, so sites running at the same time write different
        // files.
        caFile = std::filesystem::temp_directory_path()
                 / ("quorvex-ca-" + std::to_string(site->Port()) + ".pem");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any transport reads it.
        std::ofstream(caFile) << ca.CertPEM();
    }

    ~TLSSite() { std::filesystem::remove(caFile); }

    // Borrows t through a no-op deleter, as PacedSite::Get does.
    Result<Response> Get(Transport& t) const {
        Client c(std::make_shared<BasicAuthTransport>(
                     "alice", "alice-pw", std::shared_ptr<HttpClient>(&t, [](HttpClient*) {})),
                 10s);
        return c.Do(NewRequest("GET", site->BaseURL() + "/rest/api/2/myself"));
    }
};

TEST(TLS, AnExtraAuthorityOrABundleFromTheEnvironmentIsTrusted) {
    TLSSite s({"localhost"}, {"127.0.0.1"});
    EXPECT_TRUE(s.site->BaseURL().starts_with("https://127.0.0.1:"));

    Transport extra;
    ASSERT_TRUE(extra.AddTrustedCAs(s.ca.CertPEM()));
    auto viaExtra = s.Get(extra);
    ASSERT_TRUE(viaExtra) << viaExtra.error().text();
    EXPECT_EQ(viaExtra->StatusCode, 200);

    const std::pair<const char*, const char*> names[] = {{"SSL_CERT_FILE", "CURL_CA_BUNDLE"},
                                                         {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}};
    for (const auto& [name, other] : names) {
        SCOPED_TRACE(name);
        // Each variable set alone, with the other unset, becomes the CAFile of a Transport built
        // afterwards.
        ScopedEnv env(name, s.caFile.string());
        ScopedEnv unset(other, std::nullopt);
        Transport fromEnv;
        EXPECT_EQ(fromEnv.CAFile(), s.caFile.string());
        auto got = s.Get(fromEnv);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->StatusCode, 200);
    }
    // curl's own order: CURL_CA_BUNDLE before SSL_CERT_FILE.
    ScopedEnv ssl("SSL_CERT_FILE", "/nonexistent/ssl.pem");
    ScopedEnv curl("CURL_CA_BUNDLE", s.caFile.string());
    // Both are set and CURL_CA_BUNDLE wins, even though SSL_CERT_FILE names a file that does not
    // exist.
    EXPECT_EQ(Transport().CAFile(), s.caFile.string());

    Transport garbage;
    // Text holding no PEM certificate is refused with an error rather than ignored.
    auto refused = garbage.AddTrustedCAs("not a certificate");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "no PEM certificate in it");
}

// alice's requests through transport, retried under the tool's policy on clock.
RetryClient
aliceRetrying(std::shared_ptr<Transport> transport, FakeClock& clock, std::ostream& lines) {
    // customRetryPolicy decides each retry with a null third argument. Waits go through clock, so
    // tests can count them, and messages go to lines.
    return RetryClient(
        std::make_shared<Client>(
            std::make_shared<BasicAuthTransport>("alice", "alice-pw", std::move(transport)), 10s),
        [](const Response* r, const Error* e) { return customRetryPolicy(r, e, nullptr); },
        clock,
        lines);
}

TEST(TLS, RejectedCertificatesFailAtOnceWithTheReason) {
    struct Case {
        const char* name;
        std::vector<std::string> dns;
        std::vector<std::string> ips;
        bool trustCA;
        const char* hint;
    };

    const Case cases[] = {
        {"an unknown authority",
         {"localhost"},
         {"127.0.0.1"},
         false,
         " (the site's certificate is not signed by a trusted authority: name the authority's "
         "certificate with caFile, SSL_CERT_FILE or CURL_CA_BUNDLE)"},
        {"a certificate for another name",
         {"jira.example.invalid"},
         {},
         true,
         " (the site's certificate is not made out for this host name)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLSSite s(c.dns, c.ips);
        auto transport = std::make_shared<Transport>();
        // Whatever the machine's environment says, only the test's authority may count.
        transport->SetCAFile(c.trustCA ? s.caFile.string() : "/etc/ssl/certs/ca-certificates.crt");
        FakeClock clock;
        std::ostringstream lines;
        RetryClient rc = aliceRetrying(transport, clock, lines);
        const std::string url = s.site->BaseURL() + "/rest/api/2/myself";
        auto got = rc.Do(NewRequest("GET", url));
        ASSERT_FALSE(got);
        const std::string text = got.error().text();
        EXPECT_TRUE(text.starts_with("GET " + url + ": ")) << text;
        EXPECT_TRUE(text.ends_with(c.hint)) << text;
        EXPECT_NE(got.error().Find<CertificateRejected>(), nullptr);
        // No sleep means no retry, and an empty journal means no request reached the site past the
        // handshake.
        EXPECT_TRUE(clock.Sleeps().empty());
        EXPECT_TRUE(s.site->Journal().empty());
    }
}

TEST(TLS, HttpsAskedOfAPlainHttpPortFailsAtOnceSayingToCheckSchemeAndPort) {
    auto site = jirasim::Site::Start(std::string_view(R"({"flavour": "server",
        "users": [{"name": "alice", "password": "alice-pw"}]})"))
                    .value();
    auto transport = std::make_shared<Transport>();
    FakeClock clock;
    std::ostringstream lines;
    RetryClient rc = aliceRetrying(transport, clock, lines);
    // The https scheme is sent to the site's plain HTTP port.
    const std::string url =
        "https://127.0.0.1:" + std::to_string(site->Port()) + "/rest/api/2/myself";
    auto got = rc.Do(NewRequest("GET", url));
    ASSERT_FALSE(got);
    const std::string text = got.error().text();
    EXPECT_TRUE(text.ends_with(" (the site does not answer in TLS on this port: check the scheme "
                               "(http or https) and the port of this site)"))
        << text;
    EXPECT_NE(got.error().Find<NotTLS>(), nullptr);
    // With no response and an error raised before sending, MayHaveActed reports the site could not
    // have acted.
    EXPECT_FALSE(MayHaveActed(nullptr, &got.error())) << "nothing was sent";
    EXPECT_TRUE(clock.Sleeps().empty()) << "not tried again";
    EXPECT_FALSE(transport->SiteAccepted());
}

} // namespace
} // namespace quorvex::http
