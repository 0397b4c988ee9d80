#include "sync/manifest_fetch.h"

#include "lib/charset.h"
#include "platform/file_io.h"
#include "sync/diagnostics.h"
#include "sync/http_clients.h"
#include "util/sha256.h"
#include "util/text.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace catalog_sync {
namespace {

// Where the manifest text came from.
enum class ManifestOrigin {
    source,  // the address or file that was asked for
    seed,    // the copy bundled with the application
};

// The read error is passed on unchanged; bytes that are not valid UTF-8 are refused.
util::Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto bytes = platform::file_io::read_file_bytes(path);
    if (!bytes) return bytes;
    if (!util::text::is_valid_utf8(*bytes)) return util::make_error("stream did not contain valid UTF-8");
    return bytes;
}

util::Result<FetchedManifest> read_manifest_text(std::string text, ManifestOrigin origin) {
    FetchedManifest fetched;
    // The hash covers the exact text, already decoded to UTF-8, so any change of spacing gives
    // another hash; a parse failure discards it.
    fetched.hash = util::sha256_hex(text);
    UTIL_ASSIGN_OR_RETURN(auto manifest, parse_catalog_manifest(text));
    fetched.manifest = std::move(manifest);
    fetched.from_seed = origin == ManifestOrigin::seed;
    return fetched;
}

// "256 MiB", or the count of bytes when the size is not a whole number of MiB.
std::string size_text(std::size_t bytes) {
    // 268435456 bytes gives "256 MiB"; 1000 bytes gives "1000 bytes".
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

util::Result<FetchedManifest> from_seed(const platform::ShellHandle& app) {
    auto resources = app.resource_dir();
    std::error_code ec;
    // A failed existence check counts as no seed, through the error_code form rather than an
    // exception.
    if (!resources || !std::filesystem::exists(*resources / "manifest.json", ec))
        return util::make_error("Falha ao obter manifest e sem seed local");
    UTIL_ASSIGN_OR_RETURN(auto text, read_text_file(*resources / "manifest.json"));
    return read_manifest_text(std::move(text), ManifestOrigin::seed);
}

}  // namespace

bool is_http_address(std::string_view source) {
    return source.starts_with("http://") || source.starts_with("https://");
}

util::Result<FetchedManifest> fetch_manifest(const platform::ShellHandle& app, const lib::http::Client& client,
                                             std::string_view source) {
    if (!is_http_address(source)) {
        auto text = read_text_file(std::filesystem::path(std::string(source)));
        // Local files never fall back to the seed: the read or parse error is returned with its
        // own prefix.
        if (!text) return util::make_error("Falha ao ler manifest local: " + text.error());
        auto fetched = read_manifest_text(std::move(*text), ManifestOrigin::source);
        if (!fetched) return util::make_error("Falha ao interpretar manifest local: " + fetched.error());
        return fetched;
    }
    lib::http::RequestOptions request;
    request.max_body_bytes = manifest_body_limit();
    auto response = client.get(source, {}, request);
    if (!response.ok()) {
        const auto& failure = *response.failure;
        using lib::http::ErrorKind;
        // Nothing arrived, or an error status: the bundled seed stands in. A body that
        // broke off after the head is reported as it is.
        const bool unreachable = failure.kind == ErrorKind::request || failure.kind == ErrorKind::status ||
                                 (failure.kind == ErrorKind::timeout && !failure.head_received);
        // A timeout after the head, a body over the limit and every other failure kind are
        // reported, not replaced by the seed.
        if (unreachable) return from_seed(app);
        // The message gives the limit through size_text and the URL from the response head when
        // one arrived, else the source with its credentials scrubbed.
        if (failure.kind == ErrorKind::too_large)
            return util::make_error("Manifest recusado: o corpo da resposta passa de " +
                                    size_text(*request.max_body_bytes) + " depois de descompactado (url " +
                                    (failure.head ? failure.head->url : scrub_credentials(source)) + ")");
        return util::make_error(failure.text);
    }
    const auto& full = *response.value;
    // Without a content-type header or a charset in it, the body is decoded as utf-8.
    std::string label = "utf-8";
    if (auto content_type = full.head.header("content-type"))
        if (auto charset = lib::charset::content_type_charset(*content_type)) label = *charset;
    return read_manifest_text(lib::charset::decode_to_utf8(full.body, label), ManifestOrigin::source);
}

}  // namespace catalog_sync
