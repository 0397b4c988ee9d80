// The HTTP clients of the synchronisation: one total limit for every request,
// which tests may shorten.
#pragma once

#include "lib/http_client.h"
#include "util/result.h"

#include <chrono>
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

namespace testing {
// Shortens the request limit for tests; zero restores the default.
void set_request_timeout(std::chrono::milliseconds limit);
}  // namespace testing

}  // namespace catalog_sync
