// Pushes between two Cloud sites served over HTTPS with a certificate authority made for
// the test, as a company's own authority would be: trusted through caFile or the standard
// environment variables, refused at once with the reason otherwise.
#include "support/push_run.hpp"

#include <gtest/gtest.h>

namespace quorvex::pushtest {
namespace {

// Sites that present a certificate of authority, made out for dnsNames and ips.
jirasim::SiteOptions issuedBy(const jirasim::TestAuthority& authority,
                              const std::vector<std::string>& dnsNames,
                              const std::vector<std::string>& ips) {
    // Only the TLS identity is set. The site serves HTTPS with a certificate that authority issues
    // for exactly the given names and addresses, and the issued result is unwrapped with value().
    jirasim::SiteOptions options;
    options.tlsIdentity = authority.Issue(dnsNames, ips).value();
    return options;
}

// Fixture for one push. The source project SRC holds a single Task "Fix login" keyed SRC-1, the
// target project TGT starts empty, and both sites present certificates from the same test
// authority. That authority's certificate is written to company-ca.pem in the runner's directory,
// but neither the configuration nor the environment names the file until a test does.
struct TLSPush : SitePair {
    // Cloud sites (always reached over https) whose certificates name dnsNames and ips.
    explicit TLSPush(const std::vector<std::string>& dnsNames = {"localhost"},
                     const std::vector<std::string>& ips = {"127.0.0.1"})
        : TLSPush(jirasim::TestAuthority::Make("Example Corp Root CA").value(), dnsNames, ips) {}

    // The base class is built first, so issuedBy reads authority before it is moved into ca.
    // caFile is declared after ca and runner, whose values its initializer uses, and must stay
    // declared after them.
    TLSPush(jirasim::TestAuthority authority,
            const std::vector<std::string>& dnsNames,
            const std::vector<std::string>& ips)
        : SitePair(MakeSeed({true, "SRC", {SeedIssue("Task", "Fix login", {{"key", "SRC-1"}})}}),
                   MakeSeed({true, "TGT", {}}),
                   issuedBy(authority, dnsNames, ips)),
          ca(std::move(authority)), config(MakeConfig()),
          caFile(runner.Dir().Write("company-ca.pem", ca.CertPEM()).string()) {}

    // Writes config afresh on each call, so edits made after construction take effect. "config
    // get" is split into two arguments, giving {"config", "get", "--config", path}; any other
    // command is passed as a single argument.
    testing::RunResult Run(const std::string& command = "pushIssues") {
        const auto path = WriteConfig(runner.Dir().Path(), config);
        if (command == "config get") {
            return runner.Run({"config", "get", "--config", path.string()});
        }
        return runner.Run({command, "--config", path.string()});
    }

    // The authority that signed both sites' certificates; caFile below holds the path of its
    // certificate in PEM form.
    jirasim::TestAuthority ca;
    Json config;
    testing::Runner runner;
    std::string caFile;
};

// Each case builds a fresh fixture, so a caFile setting or variable from one case cannot carry
// into the next. Every way of naming the authority must give the same push: one issue created,
// nothing else.
TEST(TLSPush, TrustsTheCompanyAuthorityFromCaFileOrTheEnvironment) {
    struct Case {
        const char* name;
        bool caFileSetting;
        const char* env;
    };

    const Case cases[] = {
        {"caFile of both sites", true, nullptr},
        {"SSL_CERT_FILE", false, "SSL_CERT_FILE"},
        {"CURL_CA_BUNDLE", false, "CURL_CA_BUNDLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLSPush push;
        if (c.caFileSetting) {
            // Both sides need the setting, since both sites present certificates from this
            // authority.
            push.config["serverFrom"]["caFile"] = push.caFile;
            push.config["serverTo"]["caFile"] = push.caFile;
        }
        if (c.env != nullptr) {
            // The variable names the same PEM file, so trust here comes from the environment
            // alone.
            push.runner.Env(c.env, push.caFile);
        }
        const testing::RunResult result = push.Run();
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        // The created target issue carries the source summary followed by the source key in
        // parentheses.
        EXPECT_EQ(KeysWithSummary(*push.to, "TGT", "Fix login (SRC-1)").size(), 1u);
        // A non-empty source journal shows that the source site was reached as well as the target.
        EXPECT_FALSE(push.from->Journal().empty());
        const auto summary = LogLines(result, "Push finished:");
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0]["msg"],
                  "Push finished: 1 issues created, 0 updated, 0 unchanged, 0 skipped, 0 failed");
    }
}

// With no trust configured, the certificate is refused as unsigned. With caFile set, a certificate
// made out only for jira.example.invalid is refused on the host name, since the run reaches the
// site at 127.0.0.1.
TEST(TLSPush, RefusedCertificatesEndTheRunAtOnceWithTheReason) {
    struct Case {
        const char* name;
        std::vector<std::string> dns;
        std::vector<std::string> ips;
        bool trust;
        std::string reason;
    };

    const Case cases[] = {
        {"an authority nobody named",
         {"localhost"},
         {"127.0.0.1"},
         false,
         "(the site's certificate is not signed by a trusted authority: name the authority's "
         "certificate with caFile, SSL_CERT_FILE or CURL_CA_BUNDLE)"},
        {"a certificate made out for another host",
         {"jira.example.invalid"},
         {},
         true,
         "(the site's certificate is not made out for this host name)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLSPush push(c.dns, c.ips);
        // The machine's own environment must not decide the case.
        push.runner.Env("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
        if (c.trust) {
            push.config["serverFrom"]["caFile"] = push.caFile;
            push.config["serverTo"]["caFile"] = push.caFile;
        }
        const testing::RunResult result = push.Run();
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const auto entries = result.Entries();
        // At least two entries are needed: the fatal one and the closing line after it.
        ASSERT_GE(entries.size(), 2u) << result.out;
        EXPECT_TRUE(
            entries.back().value("msg", "").starts_with("Push stopped by an error after 0 "))
            << "the closing line follows the fatal entry";
        const Json& fatal = entries[entries.size() - 2];
        EXPECT_EQ(fatal.value("level", ""), "fatal");
        const std::string msg = fatal.value("msg", "");
        // The port is not fixed, so only the scheme and loopback address of the refused site are
        // matched.
        EXPECT_NE(msg.find("https://127.0.0.1:"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        // Not retried: a certificate does not change in the three minutes of back-off.
        EXPECT_EQ(result.err.find("retrying in"), std::string::npos) << result.err;
        // Both journals stay empty, because the connection is refused before any request reaches
        // either site.
        EXPECT_EQ(push.from->Journal().size() + push.to->Journal().size(), 0u);
        EXPECT_EQ(IssueCount(*push.to, "TGT"), 0u);
    }
}

// An unreadable caFile on serverTo alone fails config get as well as pushIssues. The error carries
// the operating system's reason and comes before the target site sees a request.
TEST(TLSPush, AnUnreadableCaFileStopsTheRunBeforeAnyRequest) {
    for (const char* command : {"pushIssues", "config get"}) {
        SCOPED_TRACE(command);
        TLSPush push;
        // A path in the runner's directory that nothing writes.
        push.config["serverTo"]["caFile"] = push.runner.Dir().Path().string() + "/missing.pem";
        const testing::RunResult result = push.Run(command);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const std::string all = result.out + result.err;
        EXPECT_NE(all.find("prepareTransport toCAFile: caFile " + push.runner.Dir().Path().string()
                           + "/missing.pem: No such file or directory"),
                  std::string::npos)
            << all;
        EXPECT_EQ(push.to->Journal().size(), 0u);
    }
}

} // namespace
} // namespace quorvex::pushtest
