// A hand-made HTTP server for heads that the HTTP library of the other tests will not
// write (folded lines, repeated or malformed lengths): it answers every request with the
// same bytes, byte for byte, then closes the connection.
#pragma once

#include "common/loopback_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

// Listens on 127.0.0.1 at a port the system picks; stops by itself when the object goes.
class RawResponseServer {
public:
    explicit RawResponseServer(std::string response)
        : response_(std::move(response)), listener_(listen_on_loopback(4)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~RawResponseServer() {
        stopping_ = true;
        thread_.join();
    }
    RawResponseServer(const RawResponseServer&) = delete;
    RawResponseServer& operator=(const RawResponseServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/"; }

private:
    void serve() {
        while (!stopping_) {
            pollfd ready{listener_.socket.get(), POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const int connection = accept(listener_.socket.get(), nullptr, nullptr);
            if (connection < 0) continue;
            const timeval patience{5, 0};  // a client that goes quiet cannot hold the server
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            std::string request;
            std::array<char, 4096> buffer{};
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(connection, buffer.data(), buffer.size(), 0);
                if (got <= 0) break;
                request.append(buffer.data(), static_cast<std::size_t>(got));
            }
            send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
            close(connection);
        }
    }

    std::string response_;
    LoopbackListener listener_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace test_support
