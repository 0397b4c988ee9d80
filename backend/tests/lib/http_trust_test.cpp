// The trusted roots the client takes from the environment, against a loopback HTTPS
// server whose certificate an authority made for the test has issued.
#include "common/files.h"
#include "common/isolated_folders.h"
#include "common/loopback_tls_server.h"
#include "common/test_certificates.h"
#include "lib/http_client.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// Answers every request with "ok", over TLS with a certificate that the test's own
// authority issued; ca_file() and ca_folder() hold that authority in the two forms the
// variables name (a file, and a folder of files named by subject hash).
class IssuedTlsServer {
public:
    // Members initialise in declaration order: the authority first, so issued_context can sign the
    // leaf with it, and the server last. The server is already running when the body writes the
    // authority files, but no client connects until the constructor returns, so both files exist
    // before any handshake is checked.
    explicit IssuedTlsServer(const fs::path& folder)
        : authority_(test_support::make_test_certificate("Test authority")),
          ca_file_(folder / "ca.pem"),
          ca_folder_(folder / "certs"),
          server_(issued_context(authority_), answer_ok) {
        fs::create_directories(ca_folder_);
        char hashed[16];
        // X509_subject_name_hash returns an unsigned long, and "%08lx.0" turns it into the eight
        // hex digits plus ".0" under which OpenSSL's hashed-folder lookup searches; that is how
        // SSL_CERT_DIR finds the authority. Sixteen bytes hold the eight digits, ".0" and the
        // terminator.
        std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(authority_.certificate.get()));
        for (const auto& path : {ca_file_, ca_folder_ / hashed}) {
            // The same PEM goes to both places. The unique_ptr closes each file at the end of its
            // iteration, so both are complete on disk before any client reads them. A failed open
            // or write throws, and the test stops before any case runs.
            std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(path.c_str(), "w"), std::fclose);
            if (!out || PEM_write_X509(out.get(), authority_.certificate.get()) != 1)
                throw std::runtime_error("cannot write the test authority");
        }
    }

    std::string url() const { return server_.url("/feed"); }
    const fs::path& ca_file() const { return ca_file_; }
    const fs::path& ca_folder() const { return ca_folder_; }

private:
    static test_support::SslContextPtr issued_context(const test_support::TestCertificate& authority) {
        test_support::SslContextPtr context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
        const auto leaf = test_support::make_test_certificate("127.0.0.1", &authority);
        if (!context || SSL_CTX_use_certificate(context.get(), leaf.certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context.get(), leaf.key.get()) != 1)
            throw std::runtime_error("no TLS context for the test server");
        return context;
    }

    // The request's head, then the answer.
    static void answer_ok(SSL* session) {
        std::string head;
        char buffer[1024];
        int got = 0;
        // Reads until the head's blank line has arrived or SSL_read reports no more data. The
        // request line and headers are never inspected, so every path gets the same answer.
        while (head.find("\r\n\r\n") == std::string::npos && (got = SSL_read(session, buffer, sizeof buffer)) > 0)
            head.append(buffer, static_cast<std::size_t>(got));
        // Content-Length 2 matches the two-byte body "ok", and Connection: close tells the client
        // the exchange ends here.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(session, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(session);
    }

    test_support::TestCertificate authority_;
    fs::path ca_file_;
    fs::path ca_folder_;
    test_support::LoopbackTlsServer server_;  // last: it stops before what its handler uses goes
};

TEST(HttpTrustedRoots, TheEnvironmentsAuthoritiesAreTrustedAndTheSystemStoreWithoutThem) {
    const test_support::TempDir scratch("http-trust-");
    const IssuedTlsServer server(scratch.path());
    // Nothing ever creates this path, so a variable naming it points at a file that does not
    // exist.
    const std::string missing = (scratch.path() / "missing.pem").string();
    struct Case {
        const char* name;
        test_support::EnvChanges set;
        bool trusted;
        const char* failure_part;
    };
    // The fourth case pairs a valid CURL_CA_BUNDLE with SSL_CERT_FILE naming the missing file; its
    // success shows CURL_CA_BUNDLE is the one used when both are set. With no variable, the system
    // store lacks the test authority and verification fails. A variable naming a missing file also
    // fails, but with a request error instead of the certificate problem.
    const Case cases[] = {
        {"CURL_CA_BUNDLE", {{"CURL_CA_BUNDLE", server.ca_file().string()}}, true, ""},
        {"SSL_CERT_FILE", {{"SSL_CERT_FILE", server.ca_file().string()}}, true, ""},
        {"SSL_CERT_DIR", {{"SSL_CERT_DIR", server.ca_folder().string()}}, true, ""},
        {"CURL_CA_BUNDLE before SSL_CERT_FILE",
         {{"CURL_CA_BUNDLE", server.ca_file().string()}, {"SSL_CERT_FILE", missing}},
         true,
         ""},
        {"none: the system store", {}, false, "SSL certificate problem"},
        {"a missing file", {{"SSL_CERT_FILE", missing}}, false, "error sending request for url ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case first clears all three variables and lists its own entries after them, so a
        // variable the case does not name is unset, whatever the outer environment or an earlier
        // case held.
        test_support::EnvChanges env = {
            {"CURL_CA_BUNDLE", std::nullopt}, {"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", std::nullopt}};
        env.insert(env.end(), c.set.begin(), c.set.end());
        // The isolated scope is built before the client, so Client::create reads the environment
        // this case sets.
        const test_support::IsolatedFolders isolated("http-trust-case-", env);
        auto client = lib::http::Client::create();
        ASSERT_TRUE(client) << client.error();
        auto response = (*client)->get(server.url());
        // On a mismatch, the failure text, when there is one, is printed to show why the request
        // went the other way.
        ASSERT_EQ(response.ok(), c.trusted) << (response.failure ? response.failure->text : "");
        if (c.trusted) {
            EXPECT_EQ(response.value->body, "ok");
        } else {
            // Both refused cases give ErrorKind::request; only the text tells a certificate
            // refusal from a missing file.
            EXPECT_EQ(response.failure->kind, lib::http::ErrorKind::request);
            EXPECT_NE(response.failure->text.find(c.failure_part), std::string::npos) << response.failure->text;
        }
    }
}

}  // namespace
