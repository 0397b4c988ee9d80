// The HTTP clients of the synchronisation and the bounds of what they fetch: one
// total limit for every request and a cap on a manifest's decoded body, both of which
// tests may lower.
#pragma once

#include "lib/http_client.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace catalog_sync {

// The total limit of every request (connection through the end of the body): 20 s.
std::chrono::milliseconds request_timeout();

// What the client asks the server for in Accept-Encoding.
enum class ContentCoding {
    negotiated,  // the client's default list
    identity,    // the body as stored, for a server whose coding label is broken
};

// A client with that limit and the default settings.
util::Result<std::shared_ptr<lib::http::Client>> make_client(ContentCoding coding = ContentCoding::negotiated);

// The most a manifest's body may hold once decoded: 256 MiB, some two and a half times
// a manifest of a million photographs. The database and the photographs go to disk
// as they arrive and have no such cap; the request limit bounds them.
std::size_t manifest_body_limit();

namespace testing {
// Shortens the request limit for tests; zero restores the default.
void set_request_timeout(std::chrono::milliseconds limit);
// Lowers the manifest cap for tests; zero restores the default.
void set_manifest_body_limit(std::size_t bytes);
}  // namespace testing

}  // namespace catalog_sync
