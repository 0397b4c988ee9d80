// Keys and certificates made for one test run: an authority (self-signed) and the
// certificates it issues for 127.0.0.1, each valid for an hour either side of now.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace test_support {

struct TestCertificate {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};
};

inline void add_certificate_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("bad certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Named `common_name`: without an issuer, a self-signed authority; with one, a server
// certificate for the address 127.0.0.1 that the issuer signed.
inline TestCertificate make_test_certificate(const char* common_name, const TestCertificate* issuer = nullptr) {
    TestCertificate made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    X509* certificate = made.certificate.get();
    if (!made.key || !certificate) throw std::runtime_error("no key or certificate for the test");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), issuer ? 2 : 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509* signer = issuer ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    X509_set_pubkey(certificate, made.key.get());
    if (issuer) {
        add_certificate_extension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
    } else {
        add_certificate_extension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_certificate_extension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (X509_sign(certificate, issuer ? issuer->key.get() : made.key.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("cannot sign the test certificate");
    return made;
}

}  // namespace test_support
