// The kinds of picture file each part of the system takes, side by side, and the
// byte signatures that tell a photograph's kind from its first bytes. Each list
// is fixed by what its own part does, so they differ on purpose: widening one does
// not widen the others. Extensions are lower case and compared after ASCII
// lower-casing. The page embeds only PNG and JPEG in a PDF (`embeddableKind` in
// ui/src/print/images.js); everything else it re-encodes first.
#pragma once

#include "util/text.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace images {

struct MediaTypeOfExtension {
    std::string_view extension;
    std::string_view media_type;
};

// The media types of a photograph read for the page: by its signature (kPhotoSignatures)
// when that names one of these, else by its extension; anything else is
// application/octet-stream.
inline constexpr MediaTypeOfExtension kPhotoMediaTypes[] = {
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"webp", "image/webp"}, {"bmp", "image/bmp"},
};

// A kind of photograph as its first bytes say it: `leading` at the start and, where
// given, `at_eight` at offset kSecondMarkOffset (a WebP file is RIFF, a length, WEBP).
// The downloads also take these as the signs of a body that is not compressed.
inline constexpr std::size_t kSecondMarkOffset = 8;
struct PhotoSignature {
    std::string_view media_type;
    std::string_view leading;
    std::string_view at_eight = {};
};

inline constexpr PhotoSignature kPhotoSignatures[] = {
    {"image/png", "\x89PNG\r\n\x1a\n"},
    {"image/jpeg", "\xFF\xD8\xFF"},
    {"image/gif", "GIF87a"},
    {"image/gif", "GIF89a"},
    {"image/webp", "RIFF", "WEBP"},
    {"image/bmp", "BM"},
};

// How many first bytes decide every signature: a caller that holds back this many
// before judging a body sees each one whole.
inline constexpr std::size_t kPhotoSignatureSpan = [] {
    std::size_t span = 0;
    for (const auto& kind : kPhotoSignatures) {
        span = std::max(span, kind.leading.size());
        if (!kind.at_eight.empty()) span = std::max(span, kSecondMarkOffset + kind.at_eight.size());
    }
    return span;
}();

// The media type of the photograph kind whose signature the bytes carry, if any.
inline std::optional<std::string_view> signature_media_type(std::string_view bytes) {
    auto at = [&](std::size_t offset, std::string_view expected) {
        return bytes.size() >= offset + expected.size() && bytes.substr(offset, expected.size()) == expected;
    };
    for (const auto& kind : kPhotoSignatures)
        if (at(0, kind.leading) && (kind.at_eight.empty() || at(kSecondMarkOffset, kind.at_eight)))
            return kind.media_type;
    return std::nullopt;
}

// The files index_images links to products.
inline constexpr std::string_view kIndexedPhotoExtensions[] = {"jpg", "jpeg", "png", "webp", "bmp"};

// The files the print catalogue's code image map takes, an encrypted photograph
// (.cimg) among them.
inline constexpr std::string_view kPrintPhotoExtensions[] = {"png", "jpg", "jpeg", "webp", "bmp", "cimg"};

// The files of a launch folder the launches list shows.
inline constexpr std::string_view kLaunchPhotoExtensions[] = {"jpg", "jpeg", "png", "webp", "gif", "bmp"};

// The files of the header-logos folder branding lists.
inline constexpr std::string_view kHeaderLogoExtensions[] = {"png", "jpg", "jpeg", "gif", "svg", "webp"};

// A file name's extension (after its last dot; a name's leading dot starts none),
// ASCII lower-cased; none when it is empty or not valid UTF-8 (the rest of the name
// need not be).
inline std::optional<std::string> photo_extension(std::string_view file_name) {
    auto raw = util::text::extension_of(file_name);
    if (raw.empty() || !util::text::is_valid_utf8(raw)) return std::nullopt;
    return util::text::ascii_lower(raw);
}

// Whether a file name's extension is one of `extensions`.
inline bool has_extension_in(std::string_view file_name, std::span<const std::string_view> extensions) {
    auto extension = photo_extension(file_name);
    return extension && std::find(extensions.begin(), extensions.end(), *extension) != extensions.end();
}

}  // namespace images
