// Making AssetTable entries: brotli compression and script hashes. Used by the
// build-time packer and by tests that need a table of their own.
#pragma once

#include "context/asset_table.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace context {

std::vector<std::uint8_t> brotli_compress(std::string_view bytes, int quality = 11);
// "sha256-" and the standard Base64 of the SHA-256 of the bytes.
std::string sha256_source(std::string_view bytes);

// An AssetTable that owns its entries, made from path -> plain bytes.
class OwnedAssetTable {
public:
    explicit OwnedAssetTable(const std::map<std::string, std::string>& files);
    OwnedAssetTable(const OwnedAssetTable&) = delete;
    OwnedAssetTable& operator=(const OwnedAssetTable&) = delete;
    const AssetTable& table() const { return table_; }

private:
    std::vector<std::string> paths_;
    std::vector<std::vector<std::uint8_t>> blobs_;
    std::vector<AssetFile> files_;
    std::vector<std::string> hash_texts_;
    std::vector<std::string_view> hashes_;
    std::vector<std::string> page_paths_;
    std::vector<PageHashes> pages_;
    AssetTable table_;
};

}  // namespace context
