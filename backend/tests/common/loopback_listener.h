// A listening TCP socket on 127.0.0.1 at a port the system picks, for the tests'
// hand-made servers; closed when its owner goes.
#pragma once

#include "platform/unique_fd.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>

namespace test_support {

struct LoopbackListener {
    platform::UniqueFd socket;
    std::uint16_t port = 0;
};

// Throws when no loopback port can be bound.
inline LoopbackListener listen_on_loopback(int backlog) {
    LoopbackListener listener{platform::UniqueFd(::socket(AF_INET, SOCK_STREAM, 0))};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int fd = listener.socket.get();
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback port to bind");
    listener.port = ntohs(address.sin_port);
    return listener;
}

}  // namespace test_support
