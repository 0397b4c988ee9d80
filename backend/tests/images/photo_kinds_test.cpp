#include "images/photo_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every list of picture kinds is matched through this one reading of a file name.
TEST(PhotoExtension, TheLastDotsTextLowerCasedAndValid) {
    const struct {
        const char* name;
        std::optional<std::string> extension;
    } cases[] = {
        {"ND-1007.png", "png"},         {"ND-1007.JPEG", "jpeg"},       {"a.b.WebP", "webp"},
        {"sem-extensao", std::nullopt}, {".png", std::nullopt},         {"fim.", std::nullopt},
        {"nome\xFF.bmp", "bmp"},        {"nome.p\xFFng", std::nullopt}, {"vis\xC3\xA3o.J\xC3\x80", "j\xC3\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(images::photo_extension(c.name), c.extension);
    }
    EXPECT_TRUE(images::has_extension_in("logo.SVG", images::kHeaderLogoExtensions));
    EXPECT_FALSE(images::has_extension_in("logo.svg", images::kIndexedPhotoExtensions));
    EXPECT_TRUE(images::has_extension_in("123.CIMG", images::kPrintPhotoExtensions));
}

// A body judged on its first kPhotoSignatureSpan bytes still shows every kind whole,
// the mark at offset 8 included.
TEST(PhotoSignatureSpan, EverySignatureFitsAndIsRecognisedFromItsSpan) {
    for (const auto& kind : images::kPhotoSignatures) {
        std::string bytes(kind.leading);
        if (!kind.at_eight.empty()) {
            bytes.resize(images::kSecondMarkOffset, '\0');
            bytes += kind.at_eight;
        }
        SCOPED_TRACE(kind.media_type);
        ASSERT_LE(bytes.size(), images::kPhotoSignatureSpan);
        bytes.resize(images::kPhotoSignatureSpan, 'x');
        EXPECT_EQ(images::signature_media_type(bytes), kind.media_type);
    }
}

}  // namespace
