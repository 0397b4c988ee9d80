/*
 * Serves the page's bundled files. A request target is normalised to a table key, looked up with
 * fall-backs and typed by its extension. An HTML page also has each nonce placeholder replaced
 * with a fresh value, and it gets a Content-Security-Policy built from those nonces and the
 * table's hashes for that page.
 */
#include "shell/asset_server.h"

#include "util/percent.h"
#include "util/text.h"

#include <random>
#include <vector>

namespace shell {
namespace {

std::string fresh_nonce() {
    // One generator per thread, seeded once from random_device, so no lock is needed; each nonce
    // is a 64-bit value written in decimal.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(generator());
}

std::vector<std::string> replace_placeholder(std::string& text, std::string_view placeholder) {
    std::vector<std::string> nonces;
    // The search resumes past the inserted nonce, so inserted text is never scanned again; the
    // nonces come back in document order.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
        nonces.push_back(fresh_nonce());
        text.replace(at, placeholder.size(), nonces.back());
        at += nonces.back().size();
    }
    return nonces;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace

std::string asset_key(std::string_view target) {
    // For example, "/app/./a/../b%20c?x=1" becomes "/app/b c".
    if (auto cut = target.find_first_of("?#"); cut != std::string_view::npos) target = target.substr(0, cut);
    if (target.ends_with('/')) target.remove_suffix(1);
    std::string path = util::text::to_valid_utf8(util::percent_decode(target));
    // An empty target, or just "/", becomes the start page "/index.html".
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);

    std::vector<std::string> segments;
    std::size_t start = 0;
    // The bound `<=` lets the last segment be read. A ".." at the root is dropped, so a key never
    // climbs above the table root.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(std::move(segment));
        }
        start = end + 1;
    }
    std::string key;
    for (const auto& segment : segments) key += "/" + segment;
    // "/" results only when every segment was dropped, as for "/..".
    return key.empty() ? "/" : key;
}

std::string asset_content_type(std::string_view path) {
    struct Kind {
        std::string_view extension, type;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},      {".json", "application/json"}, {".png", "image/png"},
        {".svg", "image/svg+xml"}, {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},   {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    };
    // The first suffix that matches wins, and the comparison is case-sensitive, so ".PNG" is
    // served as application/octet-stream.
    for (const auto& kind : kinds)
        if (ends_with(path, kind.extension)) return std::string(kind.type);
    return "application/octet-stream";
}

AssetResponse serve_asset(const context::AssetTable& table, const context::CspPolicy& policy,
                          std::string_view request_target) {
    const std::string key = asset_key(request_target);
    const context::AssetFile* file = nullptr;
    // "/about" tries "/about", "/about.html", "/about/index.html" and then "/index.html", so any
    // unknown path falls back to the start page.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")})
        if ((file = table.find(candidate))) break;

    AssetResponse response;
    // An entry that is found but whose body cannot be read also gets the 500 answer.
    std::optional<std::string> body = file ? table.get(file->path) : std::nullopt;
    if (!body) {
        response.status = 500;
        response.content_type = "text/plain";
        response.body = "asset not found: " + key;
        return response;
    }
    response.entry = std::string(file->path);
    response.content_type = asset_content_type(file->path);
    if (ends_with(file->path, ".html")) {
        context::PageSources sources;
        // Script placeholders are replaced before style placeholders, and each occurrence gets a
        // different nonce, which goes into the policy.
        sources.script_nonces = replace_placeholder(*body, kScriptNoncePlaceholder);
        sources.style_nonces = replace_placeholder(*body, kStyleNoncePlaceholder);
        sources.hashes = table.hashes_for(file->path);
        response.csp = context::render_csp(policy_for_page(policy, sources));
        response.content_type += "; charset=utf-8";
    }
    response.body = std::move(*body);
    return response;
}

}  // namespace shell
