// The application updater: reads the release feed, offers a newer version,
// downloads its package and accepts it only when its minisign signature
// verifies with the configured key.
#pragma once

#include "context/app_context.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct UpdaterOptions {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string current_version;
    std::string target;  // the feed's platform key, "linux-x86_64"
    // Only the developer tools set this: plain http to 127.0.0.1 (a test server).
    bool allow_loopback_http = false;
    std::chrono::seconds check_timeout{20};
    std::chrono::seconds download_timeout{600};
    std::size_t max_package_bytes = std::size_t(1) << 30;
};

struct UpdateOffer {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string url;
    std::string signature;  // the minisign signature file text
    nlohmann::json raw;
};

// The feed key of this machine.
std::string updater_target();

// Whether an address may be fetched: https, or http to 127.0.0.1 when the options allow it.
util::Status check_update_address(const std::string& url, const UpdaterOptions& options);

// Reads the feed's answer: an offer when its version is newer than the current one.
util::Result<std::optional<UpdateOffer>> parse_update_feed(const std::string& body, const UpdaterOptions& options);

// Asks each endpoint in turn; the first usable answer decides.
util::Result<std::optional<UpdateOffer>> check_for_update(const UpdaterOptions& options);

// Downloads the package; `progress(chunk, total)` for each piece received.
using DownloadProgress = std::function<void(std::size_t chunk, std::optional<std::size_t> total)>;
util::Result<std::string> download_update(const UpdateOffer& offer, const UpdaterOptions& options,
                                          const DownloadProgress& progress);

// The signature check that every package passes before it is used.
util::Status verify_update(const UpdateOffer& offer, const std::string& pubkey, const std::string& package);

}  // namespace shell
