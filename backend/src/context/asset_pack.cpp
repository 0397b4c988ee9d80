/*
 * Brotli-compresses files and builds an AssetTable over storage this object owns. Views into
 * paths_, blobs_ and hash_texts_ are taken only after those vectors stop growing, so later growth
 * cannot move what the views point to.
 */
#include "context/asset_pack.h"

#include "util/base64.h"
#include "util/sha256.h"

#include <brotli/encode.h>

#include <stdexcept>

namespace context {

std::vector<std::uint8_t> brotli_compress(std::string_view bytes, int quality) {
    // Worst-case compressed bound plus 16 spare bytes; size goes in as the capacity and comes back
    // as the number of bytes written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string sha256_source(std::string_view bytes) {
    return "sha256-" + util::base64_encode(util::digest_bytes(util::sha256(bytes)));
}

OwnedAssetTable::OwnedAssetTable(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
        paths_.push_back(path);
        blobs_.push_back(brotli_compress(bytes, 5));
        if (path.ends_with(".js")) hash_texts_.push_back(sha256_source(bytes));
        if (path.ends_with(".html")) page_paths_.push_back(path);
    }
    // std::map iterates in key order, so files_ ends up ascending by path, which find's binary
    // search needs.
    for (std::size_t i = 0; i < paths_.size(); ++i)
        files_.push_back({paths_[i], blobs_[i].data(), blobs_[i].size(), files.at(paths_[i]).size()});
    for (const auto& hash : hash_texts_) hashes_.push_back(hash);
    for (const auto& page : page_paths_) pages_.push_back({page, {}});
    table_ = AssetTable{files_, hashes_, pages_};
}

}  // namespace context
