/*
 * Looks up, decompresses and collects CSP hashes for AssetTable entries, which are views over
 * storage the table does not own.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace context {

const AssetFile* AssetTable::find(std::string_view path) const {
    // Binary search; it is correct only while files stays ascending by path.
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const AssetFile& file, std::string_view key) { return file.path < key; });
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
    const AssetFile* file = find(path);
    if (!file) return std::nullopt;
    // The buffer is exactly raw_size, so a stream that decodes to more or fewer bytes yields
    // nullopt.
    std::string out(file->raw_size, '\0');
    std::size_t out_size = out.size();
    auto* out_bytes = reinterpret_cast<std::uint8_t*>(out.data());
    if (BrotliDecoderDecompress(file->size, file->data, &out_size, out_bytes) != BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != file->raw_size)
        return std::nullopt;
    return out;
}

std::vector<HashSource> AssetTable::hashes_for(std::string_view path) const {
    std::vector<HashSource> out;
    // Script hashes come first; a path with no page entry gets only them.
    for (auto hash : script_hashes) out.push_back({HashKind::script, hash});
    for (const auto& page : page_hashes)
        if (page.path == path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    return out;
}

}  // namespace context
