// A TLS server on 127.0.0.1 at a port the system picks, with the certificate its
// context holds: one connection at a time, the handshake, then the connection's
// handler, if the handshake passed. It stops by itself when the object goes.
#pragma once

#include "common/loopback_listener.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace test_support {

using SslContextPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

class LoopbackTlsServer {
public:
    using Handler = std::function<void(SSL* session)>;

    LoopbackTlsServer(SslContextPtr context, Handler handler)
        : context_(std::move(context)), handler_(std::move(handler)), listener_(listen_on_loopback(8)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackTlsServer() {
        stopping_ = true;
        thread_.join();
    }
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    std::string url(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(listener_.port) + std::string(path);
    }

private:
    void serve() {
        // A client that refuses the certificate hangs up while the handshake still writes to
        // it; the write then fails with EPIPE instead of the signal ending the test process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stopping_) {
            pollfd ready{listener_.socket.get(), POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const int connection = ::accept(listener_.socket.get(), nullptr, nullptr);
            if (connection < 0) continue;
            const timeval patience{5, 0};  // a client that goes quiet cannot hold the server
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            std::unique_ptr<SSL, decltype(&SSL_free)> session(SSL_new(context_.get()), SSL_free);
            if (session && SSL_set_fd(session.get(), connection) == 1 && SSL_accept(session.get()) == 1 && handler_)
                handler_(session.get());
            ::close(connection);
        }
    }

    SslContextPtr context_;
    Handler handler_;
    LoopbackListener listener_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace test_support
