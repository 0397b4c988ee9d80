// The app://localhost scheme: the page's files from the AssetTable under the
// serving rule, with the policy header, and nothing for any other host.
#pragma once

#include "context/app_context.h"

#include <webkit2/webkit2.h>

#include <string_view>

namespace window {

inline constexpr std::string_view kOrigin = "app://localhost";

// Answers one request of the scheme from the context's assets.
void serve_app_request(WebKitURISchemeRequest* request, const context::AppContext& context);

}  // namespace window
