#include "sync/http_clients.h"

#include <atomic>

namespace catalog_sync {
namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{20000};
// Process-wide: a test hook that every client made afterwards takes, whichever thread makes it.
std::atomic<long long> timeout_override_ms{0};

}  // namespace

std::chrono::milliseconds request_timeout() {
    auto override_ms = timeout_override_ms.load();
    return override_ms > 0 ? std::chrono::milliseconds(override_ms) : kDefaultTimeout;
}

void testing::set_request_timeout(std::chrono::milliseconds limit) { timeout_override_ms = limit.count(); }

util::Result<std::shared_ptr<lib::http::Client>> make_client(ContentCoding coding) {
    lib::http::ClientOptions options;
    options.total_timeout = request_timeout();
    if (coding == ContentCoding::identity) options.accept_encoding = "identity";
    return lib::http::Client::create(options);
}

}  // namespace catalog_sync
