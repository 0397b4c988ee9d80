// The AssetTable: the built page, one brotli-compressed entry per file, keyed by
// absolute path ("/index.html", "/assets/...", "/images/..."), plus the script
// hashes that go into script-src of every HTML answer. The application's table is
// generated at build time (embedded_assets); tests build small ones in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct AssetFile {
    std::string_view path;     // absolute, "/" separators
    const std::uint8_t* data;  // brotli stream
    std::size_t size;          // compressed size
    std::size_t raw_size;      // size after decompression
};

enum class HashKind { script, style };

struct HashSource {
    HashKind kind;
    std::string_view value;  // "sha256-<base64>", unquoted
};

struct PageHashes {
    std::string_view path;
    std::span<const HashSource> hashes;
};

struct AssetTable {
    std::span<const AssetFile> files;                 // ascending by path
    std::span<const std::string_view> script_hashes;  // one per ".js" entry, by path
    std::span<const PageHashes> page_hashes;          // one per ".html" entry

    const AssetFile* find(std::string_view path) const;
    // The entry's bytes, decompressed afresh; empty when the path is not in the table
    // or its stream is broken.
    std::optional<std::string> get(std::string_view path) const;
    // The script hashes together with the page's own hashes.
    std::vector<HashSource> hashes_for(std::string_view path) const;
};

// The page compiled into this program.
const AssetTable& embedded_assets();

}  // namespace context
