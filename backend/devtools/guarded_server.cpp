#include "guarded_server.h"

#include "util/mutex.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace devtools {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The connections' threads that are still running.
struct ConnectionCount {
    void started() {
        util::MutexLock lock(mutex_);
        ++running_;
    }
    void finished() {
        util::MutexLock lock(mutex_);
        if (--running_ == 0) all_done_.notify_all();
    }
    std::size_t running() {
        util::MutexLock lock(mutex_);
        return running_;
    }
    // Returns when the last has finished, or after `grace`.
    void wait_for_all(milliseconds grace) {
        util::MutexLock lock(mutex_);
        const auto until = Clock::now() + grace;
        while (running_ != 0 && all_done_.wait_until(mutex_, until)) {}
    }

private:
    util::Mutex mutex_;
    util::ConditionVariable all_done_;
    std::size_t running_ UTIL_GUARDED_BY(mutex_) = 0;
};

namespace {

// How often a waiting read or write looks whether the server is stopping.
constexpr milliseconds kStopCheck{100};

milliseconds seconds_and_micros(time_t sec, time_t usec) { return milliseconds(sec * 1000 + usec / 1000); }

// A thread for each connection. Shutdown waits for them only for a grace period: the
// process ends right after, which cuts whatever is still stuck.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    ThreadPerConnection(std::shared_ptr<ConnectionCount> count, milliseconds grace)
        : count_(std::move(count)), grace_(grace) {}

    void enqueue(std::function<void()> fn) override {
        count_->started();
        auto job = std::make_shared<std::function<void()>>(std::move(fn));
        try {
            std::thread([job, count = count_] {
                (*job)();
                count->finished();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: serve it here rather than leak its socket.
            (*job)();
            count_->finished();
        }
    }

    void shutdown() override { count_->wait_for_all(grace_); }

private:
    std::shared_ptr<ConnectionCount> count_;
    milliseconds grace_;
};

bool address_of(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if ((peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
              : getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length)) != 0)
        return false;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
        port = ntohs(v6.sin6_port);
    } else {
        return false;
    }
    ip = text.data();
    return true;
}

// The connection's socket, read through a buffer. Reads of a request head share one
// deadline and one byte budget; reads of its body another deadline. Every wait gives
// up soon after the server starts stopping.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(socket_t sock, const GuardedServer& server, milliseconds read_timeout, milliseconds write_timeout)
        : sock_(sock), server_(server), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

    void begin_head(milliseconds deadline, std::size_t max_bytes) {
        deadline_ = Clock::now() + deadline;
        head_budget_ = max_bytes;
    }
    void begin_body(milliseconds deadline) {
        deadline_ = Clock::now() + deadline;
        head_budget_.reset();
    }
    // Whether a request head was given up on (too slow or too long): what follows is not a request.
    bool head_cut() const { return cut_; }
    // Whether the next request starts within the idle timeout.
    bool await_request(milliseconds idle_timeout) {
        deadline_.reset();
        return buffered() > 0 || wait(POLLIN, idle_timeout, true) == Ready::yes;
    }

    bool is_readable() const override { return buffered() > 0 || wait(POLLIN, read_timeout_, true) == Ready::yes; }
    // A peer that has hung up is not worth writing to: a dropped event stream ends here.
    bool is_writable() const override { return wait(POLLOUT | POLLRDHUP, write_timeout_, false) == Ready::yes; }

    ssize_t read(char* ptr, size_t size) override {
        if (buffered() == 0) {
            // Wait only when nothing has arrived: a body streaming in costs one call a read,
            // and the library asks for a few KiB at a time, so each call takes what it can.
            ssize_t got = ::recv(sock_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (wait(POLLIN, read_timeout_, true) != Ready::yes) {
                    cut_ = head_budget_.has_value();
                    return -1;
                }
                got = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            }
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t n = std::min(size, buffered());
        if (head_budget_) {
            if (n > *head_budget_) {
                cut_ = true;
                return -1;
            }
            *head_budget_ -= n;
        }
        std::memcpy(ptr, buffer_.data() + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (wait(POLLOUT, write_timeout_, false) != Ready::yes) return -1;
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    enum class Ready { yes, no, hung_up };

    std::size_t buffered() const { return end_ - begin_; }

    Ready wait(short events, milliseconds timeout, bool within_deadline) const {
        auto until = Clock::now() + timeout;
        if (within_deadline && deadline_) until = std::min(until, *deadline_);
        while (!server_.stopping()) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() <= 0) return Ready::no;
            pollfd watched{sock_, events, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(std::min(left, kStopCheck).count()));
            if (ready < 0 && errno != EINTR) return Ready::no;
            if (ready <= 0) continue;
            if ((events & POLLRDHUP) && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))) return Ready::hung_up;
            return Ready::yes;
        }
        return Ready::no;
    }

    socket_t sock_;
    const GuardedServer& server_;
    milliseconds read_timeout_, write_timeout_;
    std::optional<Clock::time_point> deadline_;
    std::optional<std::size_t> head_budget_;
    // Large enough that a body of tens of megabytes arrives in a few hundred reads.
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    std::vector<char> buffer_ = std::vector<char>(kBufferBytes);
    std::size_t begin_ = 0, end_ = 0;
    bool cut_ = false;
};

bool declares_too_large(const httplib::Request& req, std::size_t max_bytes) {
    return req.has_header("Content-Length") && req.get_header_value<std::uint64_t>("Content-Length") > max_bytes;
}

// Whether a handler may leave part of this request's body unread, so that the
// connection cannot carry another request after it.
bool may_leave_body_unread(const httplib::Request& req, std::size_t max_bytes) {
    return declares_too_large(req, max_bytes) || req.has_header("Transfer-Encoding") ||
           req.has_header("Content-Encoding") || req.is_multipart_form_data();
}

void refuse_busy(socket_t sock) {
    static const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n"
        "Connection: close\r\n\r\ntoo many connections";
    [[maybe_unused]] const auto sent = ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Ends the connection. When the client may still be sending a body we refused, a short
// drain first keeps the kernel from resetting the connection before it reads the answer.
void close_connection(socket_t sock, bool drain) {
    ::shutdown(sock, SHUT_WR);
    if (drain) {
        const auto until = Clock::now() + milliseconds(500);
        std::array<char, 16 * 1024> sink{};
        for (std::size_t drained = 0; drained < 1024 * 1024 && Clock::now() < until;) {
            pollfd watched{sock, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0) break;  // the client has paused: nothing to protect
            const ssize_t got = ::recv(sock, sink.data(), sink.size(), 0);
            if (got <= 0) break;
            drained += static_cast<std::size_t>(got);
        }
    }
    ::close(sock);
}

// Makes the string's spare capacity resident in one call. Left to fault in a page at a time
// as the body is copied in, a large body costs more in faults than in the copy itself.
void prefault(std::string& body) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(body.data() + body.size()) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(body.data() + body.capacity()) / page * page;
    // Only a hint: where the system cannot, the pages fault in as they are written.
    if (end <= begin) return;
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits)
    : limits_(limits), connections_(std::make_shared<ConnectionCount>()) {
    new_task_queue = [count = connections_, grace = limits_.stop_grace] {
        return new ThreadPerConnection(count, grace);
    };
    set_payload_max_length(limits_.max_body_bytes);
    set_pre_routing_handler([max = limits_.max_body_bytes](const httplib::Request& req, httplib::Response& res) {
        // Answers go over loopback, where compressing them costs far more than sending them:
        // the server compresses whatever the client offers to take, so it is offered nothing.
        // The request is the server's own, non-const object; only this handler's view is const.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        if (!declares_too_large(req, max)) return HandlerResponse::Unhandled;
        res.status = 413;
        res.set_content(body_too_large_message(max), "text/plain");
        return HandlerResponse::Handled;
    });
    set_post_routing_handler([max = limits_.max_body_bytes](const httplib::Request& req, httplib::Response& res) {
        if (may_leave_body_unread(req, max)) res.set_header("Connection", "close");
    });
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    if (connections_->running() > limits_.max_connections) {
        refuse_busy(sock);
        close_connection(sock, false);
        return false;
    }
    // Each answer goes out at once: written in pieces (head, then body), its last piece would
    // otherwise wait for the peer's delayed acknowledgement of the first, tens of milliseconds.
    const int on = 1;
    (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    GuardedStream stream(sock, *this, seconds_and_micros(read_timeout_sec_, read_timeout_usec_),
                         seconds_and_micros(write_timeout_sec_, write_timeout_usec_));
    bool served = false, body_left = false;
    for (std::size_t left = keep_alive_max_count_;
         left > 0 && !stopping() && stream.await_request(std::chrono::seconds(keep_alive_timeout_sec_)); --left) {
        stream.begin_head(limits_.head_deadline, limits_.max_head_bytes);
        bool connection_closed = false;
        served = process_request(stream, left == 1, connection_closed, [&](httplib::Request& req) {
            stream.begin_body(limits_.body_deadline);
            body_left = may_leave_body_unread(req, limits_.max_body_bytes);
        });
        if (!served || connection_closed || body_left || stream.head_cut()) break;
    }
    close_connection(sock, body_left);
    return served;
}

std::string body_too_large_message(std::size_t max_bytes) {
    return "the body is larger than " + std::to_string(max_bytes) + " bytes";
}

BodyRead read_body_within(const httplib::Request& req, const httplib::ContentReader& reader, std::size_t max_bytes,
                          std::string& body) {
    if (req.is_multipart_form_data()) return BodyRead::complete;
    // The declared length is taken at once, so a large body is not grown by doubling (which
    // holds the old and the new buffer together); a decoded body may still grow past it.
    if (req.has_header("Content-Length")) {
        const auto declared = req.get_header_value<std::uint64_t>("Content-Length");
        if (declared <= max_bytes - body.size()) {
            body.reserve(body.size() + static_cast<std::size_t>(declared));
            prefault(body);
        }
    }
    bool too_large = false;
    const bool read = reader([&](const char* data, std::size_t size) {
        if (size > max_bytes - body.size()) {
            too_large = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    if (too_large) return BodyRead::too_large;
    return read ? BodyRead::complete : BodyRead::failed;
}

}  // namespace devtools
