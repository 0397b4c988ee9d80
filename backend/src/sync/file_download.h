// Downloading one file, written as its body arrives so that memory stays bounded
// whatever its size, with a single retry without content coding when the server's
// coding label is broken.
#pragma once

#include "lib/http_client.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace catalog_sync {

// Whether the bytes begin like a file the catalogue stores (.cimg, SQLite, PNG,
// JPEG, GIF, BMP, WebP).
bool is_known_payload(std::string_view bytes);

struct DownloadOptions {
    // The path a refusal names when `destination` is only a staging file.
    const std::filesystem::path* named_as = nullptr;
    // The file's bytes are on disk (fsync) before the download counts as done, so a
    // rename that follows never puts an empty or partial file in place after a power loss.
    bool flush = false;
};

// `destination` is the caller's staging path: it is created when the body begins and
// removed again when the download then fails (a write error, a cut-off or late body),
// so no partial file stays behind; a request that fails before the body leaves it
// alone. The answer is the SHA-256 of the bytes written, as 64 lower-case hex digits,
// hashed as they arrive so the file is never read back.
util::Result<std::string> download_to_file(const lib::http::Client& client, std::string_view url,
                                           const std::filesystem::path& destination,
                                           const DownloadOptions& options = {});

// How the Content-Encoding value shows in the diagnostic line: quoted with \t, \" and
// \\ escaped, or a marker when there is no usable value.
std::string encoding_note_text(const std::optional<std::string>& header_value);

}  // namespace catalog_sync
