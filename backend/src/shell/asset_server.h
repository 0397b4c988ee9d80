// Answers the page's requests at its own origin from an AssetTable: the path
// rule (query cut, one trailing "/", percent-decoding, .html / index.html /
// start-page fall-backs) and the policy header on every HTML answer.
#pragma once

#include "context/asset_table.h"
#include "context/csp.h"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::optional<std::string> csp;  // the Content-Security-Policy header, for HTML answers
    std::string entry;               // the entry that was served (empty for the 500 answer)
};

// Placeholders a page may carry; each occurrence gets a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__WEBSHELL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__WEBSHELL_STYLE_NONCE__";

// The table key a request address (path with optional query, no origin) stands for.
std::string asset_key(std::string_view request_target);

// Content type by the entry's extension.
std::string asset_content_type(std::string_view path);

AssetResponse serve_asset(const context::AssetTable& table, const context::CspPolicy& policy,
                          std::string_view request_target);

}  // namespace shell
