// Obtaining the manifest (address, local file or the bundled seed), the HTTP
// clients of the synchronisation and the small text helpers they share.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lib/http_client.h"
#include "platform/shell_handle.h"
#include "sync/manifest.h"
#include "util/result.h"

namespace catalog_sync {

// The total limit of every request (connection through the end of the body): 20 s.
std::chrono::milliseconds request_timeout();
// A client with that limit and the default settings.
util::Result<std::shared_ptr<platform::http::Client>> make_client(bool identity_encoding = false);

namespace testing {
// Shortens the request limit for tests; zero restores the default.
void set_request_timeout(std::chrono::milliseconds limit);
}  // namespace testing

// Drops "user:password@" from every address in the text, so it can be shown.
std::string scrub_credentials(std::string_view text);
// Writes one diagnostic line to standard error (credentials scrubbed, control characters escaped).
void diagnostic(std::string_view line);

struct FetchedManifest {
    CatalogManifest manifest;
    std::string hash;        // SHA-256 of the text that was read, hex lower
    bool from_seed = false;  // the bundled seed stood in for an unreachable address
};

// The source is an address when it begins with "http://" or "https://" (exactly so).
bool is_http_address(std::string_view source);

util::Result<FetchedManifest> fetch_manifest(const platform::ShellHandle& app, const platform::http::Client& client,
                                             std::string_view source);

}  // namespace catalog_sync
