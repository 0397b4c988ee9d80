/*
 * Gets the manifest from a local file or an HTTP address, and falls back to the seed in the app's
 * resources when the address yields nothing. Every text is hashed with SHA-256 before it is
 * parsed, so the hash describes exactly what was read. For HTTP that means the body after it is
 * decoded to UTF-8. The file also holds the request limit and its test override, creates clients,
 * and writes serialised diagnostic lines.
 */
#include "sync/fetch.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "lib/charset.h"
#include "platform/file_io.h"
#include "util/sha256.h"
#include "util/text.h"

namespace catalog_sync {
namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{20000};
// Zero or a negative value means no override, and request_timeout then uses the default. It is
// atomic so that any thread may set or read it.
std::atomic<long long> timeout_override_ms{0};

util::Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto bytes = platform::file_io::read_file_bytes(path);
    if (!bytes) return bytes;
    // A local file gets no charset conversion, so its bytes must already be valid UTF-8.
    if (!util::text::is_valid_utf8(*bytes)) return util::make_error("stream did not contain valid UTF-8");
    return bytes;
}

util::Result<FetchedManifest> read_manifest_text(std::string text, bool from_seed) {
    FetchedManifest fetched;
    // The hash is computed before parsing. A text that fails to parse returns only the error, and
    // its hash is dropped.
    fetched.hash = util::sha256_hex(text);
    auto manifest = parse_catalog_manifest(text);
    if (!manifest) return std::move(manifest).take_error();
    fetched.manifest = std::move(*manifest);
    fetched.from_seed = from_seed;
    return fetched;
}

util::Result<FetchedManifest> from_seed(const platform::ShellHandle& app) {
    auto resources = app.resource_dir();
    std::error_code ec;
    // A missing resource directory and a missing seed file give the same error. The error_code
    // overload makes a filesystem failure count as absent instead of throwing.
    if (!resources || !std::filesystem::exists(*resources / "manifest.json", ec))
        return util::make_error("Falha ao obter manifest e sem seed local");
    auto text = read_text_file(*resources / "manifest.json");
    if (!text) return std::move(text).take_error();
    return read_manifest_text(std::move(*text), true);
}

}  // namespace

std::chrono::milliseconds request_timeout() {
    auto override_ms = timeout_override_ms.load();
    return override_ms > 0 ? std::chrono::milliseconds(override_ms) : kDefaultTimeout;
}

void testing::set_request_timeout(std::chrono::milliseconds limit) { timeout_override_ms = limit.count(); }

util::Result<std::shared_ptr<platform::http::Client>> make_client(bool identity_encoding) {
    platform::http::ClientOptions options;
    options.total_timeout = request_timeout();
    if (identity_encoding) options.accept_encoding = "identity";
    return platform::http::Client::create(options);
}

std::string scrub_credentials(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto scheme_end = text.find("://", pos);
        if (scheme_end == std::string_view::npos) break;
        const std::size_t authority = scheme_end + 3;
        out.append(text.substr(pos, authority - pos));
        std::size_t end = authority;
        while (end < text.size() && std::strchr("/?#\\ \t\r\n\"')", text[end]) == nullptr) ++end;
        auto at = text.substr(authority, end - authority).rfind('@');
        out.append(text.substr(at == std::string_view::npos ? authority : authority + at + 1,
                               end - (at == std::string_view::npos ? authority : authority + at + 1)));
        pos = end;
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

void diagnostic(std::string_view line) {
    static std::mutex mutex;
    std::string out;
    // Each byte below 0x20, and 0x7F, becomes \xNN. For example, an embedded newline becomes
    // "\x0a", so each call writes exactly one line.
    for (unsigned char c : scrub_credentials(line)) {
        if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('\n');
    // Only the write is locked, so lines from concurrent callers never interleave while formatting
    // stays outside the lock.
    std::lock_guard lock(mutex);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

bool is_http_address(std::string_view source) {
    return source.starts_with("http://") || source.starts_with("https://");
}

util::Result<FetchedManifest> fetch_manifest(const platform::ShellHandle& app, const platform::http::Client& client,
                                             std::string_view source) {
    if (!is_http_address(source)) {
        auto text = read_text_file(std::filesystem::path(std::string(source)));
        if (!text) return util::make_error("Falha ao ler manifest local: " + text.error());
        auto fetched = read_manifest_text(std::move(*text), false);
        if (!fetched) return util::make_error("Falha ao interpretar manifest local: " + fetched.error());
        return fetched;
    }
    auto response = client.get(source);
    if (!response.ok()) {
        const auto& failure = *response.failure;
        using platform::http::ErrorKind;
        // Nothing arrived, or an error status: the bundled seed stands in. A body that
        // broke off after the head is reported as it is.
        const bool unreachable = failure.kind == ErrorKind::request || failure.kind == ErrorKind::status ||
                                 (failure.kind == ErrorKind::timeout && !failure.head_received);
        if (unreachable) return from_seed(app);
        return util::make_error(failure.text);
    }
    const auto& full = *response.value;
    // The Content-Type charset picks the decoding, with UTF-8 used when it is absent or unnamed.
    std::string label = "utf-8";
    if (auto content_type = full.head.header("content-type"))
        if (auto charset = platform::charset::content_type_charset(*content_type)) label = *charset;
    return read_manifest_text(platform::charset::decode_to_utf8(full.body, label), false);
}

}  // namespace catalog_sync
