// GuardedServer: an httplib::Server that a few stuck or hostile clients cannot hold.
//
// - Every connection runs on its own thread, up to max_connections at once; one more
//   is answered 503 and closed. A long-lived response (an event stream) therefore
//   never keeps another client waiting.
// - A request head must arrive whole within head_deadline and max_head_bytes, however
//   slowly its bytes drip; its body within body_deadline.
// - A request that declares a body over max_body_bytes is answered 413 before any of
//   it is read, and its connection is closed.
// - After stop(), waiting reads and writes give up within a fraction of a second and
//   listen_after_bind() returns after at most stop_grace, even with clients attached.
//
// The pre-routing handler is taken by the body check; handlers must read bodies that
// come chunked or encoded with a bound of their own (see read_body_within).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace devtools {

struct ConnectionLimits {
    std::size_t max_connections = 256;
    std::chrono::milliseconds head_deadline{10'000};
    std::size_t max_head_bytes = 64 * 1024;
    std::chrono::milliseconds body_deadline{60'000};
    std::size_t max_body_bytes = 128u * 1024 * 1024;
    std::chrono::milliseconds stop_grace{2'000};
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits = {});

    const ConnectionLimits& limits() const { return limits_; }

    // True from stop() on; a long-lived response should end when it turns true.
    bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
    std::shared_ptr<struct ConnectionCount> connections_;
};

// The refusal's text for a body over max_bytes.
std::string body_too_large_message(std::size_t max_bytes);

enum class BodyRead { complete, too_large, failed };

// Reads a request body through a content reader, decoded, into `body`, stopping as
// soon as it would grow past max_bytes. A multipart body is left unread (complete,
// empty): nothing here takes forms.
BodyRead read_body_within(const httplib::Request& req, const httplib::ContentReader& reader, std::size_t max_bytes,
                          std::string& body);

}  // namespace devtools
