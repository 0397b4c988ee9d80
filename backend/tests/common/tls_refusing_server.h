// A TLS server on 127.0.0.1 at a port the system picks, presenting a self-signed
// certificate made for the run: every client that checks certificates gives up in
// the handshake, so the server never needs to speak HTTP. It stops by itself when
// the object goes.
#pragma once

#include "common/loopback_tls_server.h"
#include "common/test_certificates.h"

#include <openssl/ssl.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

class TlsRefusingServer {
public:
    TlsRefusingServer() : server_(self_signed_context(), nullptr) {}

    std::string url(std::string_view path) const { return server_.url(path); }

private:
    static SslContextPtr self_signed_context() {
        SslContextPtr context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
        const auto own = make_test_certificate("127.0.0.1");
        if (!context || SSL_CTX_use_certificate(context.get(), own.certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context.get(), own.key.get()) != 1)
            throw std::runtime_error("no TLS context for the test server");
        return context;
    }

    LoopbackTlsServer server_;
};

}  // namespace test_support
