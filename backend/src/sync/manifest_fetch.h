// Obtaining the manifest: from an address, a local file or, when the address is
// unreachable, the seed bundled with the application.
#pragma once

#include "lib/http_client.h"
#include "platform/shell_handle.h"
#include "sync/manifest.h"
#include "util/result.h"

#include <string>
#include <string_view>

namespace catalog_sync {

struct FetchedManifest {
    CatalogManifest manifest;
    std::string hash;        // SHA-256 of the text that was read, hex lower
    bool from_seed = false;  // the bundled seed stood in for an unreachable address
};

// The source is an address when it begins with "http://" or "https://" (exactly so).
bool is_http_address(std::string_view source);

util::Result<FetchedManifest> fetch_manifest(const platform::ShellHandle& app, const lib::http::Client& client,
                                             std::string_view source);

}  // namespace catalog_sync
