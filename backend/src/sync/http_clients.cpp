/*
 * Sets a shared request time limit and a cap on a manifest's decoded body size. Tests may lower
 * both through process-wide atomics.
 */
#include "sync/http_clients.h"

#include <atomic>

namespace catalog_sync {
namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{20000};
// 256 << 20 is 268,435,456 bytes, which is 256 MiB.
constexpr std::size_t kManifestBodyLimit = std::size_t(256) << 20;
// Process-wide: test hooks that every client made (every fetch started) afterwards
// takes, whichever thread makes it.
std::atomic<long long> timeout_override_ms{0};
std::atomic<std::size_t> manifest_limit_override{0};

}  // namespace

std::chrono::milliseconds request_timeout() {
    auto override_ms = timeout_override_ms.load();
    return override_ms > 0 ? std::chrono::milliseconds(override_ms) : kDefaultTimeout;
}

void testing::set_request_timeout(std::chrono::milliseconds limit) { timeout_override_ms = limit.count(); }

std::size_t manifest_body_limit() {
    auto override_bytes = manifest_limit_override.load();
    // An override of zero falls back to the 256 MiB default.
    return override_bytes > 0 ? override_bytes : kManifestBodyLimit;
}

void testing::set_manifest_body_limit(std::size_t bytes) { manifest_limit_override = bytes; }

util::Result<std::shared_ptr<lib::http::Client>> make_client(ContentCoding coding) {
    lib::http::ClientOptions options;
    options.total_timeout = request_timeout();
    // Identity asks the server for the body without content coding. Otherwise the client keeps its
    // default Accept-Encoding list.
    if (coding == ContentCoding::identity) options.accept_encoding = "identity";
    return lib::http::Client::create(options);
}

}  // namespace catalog_sync
