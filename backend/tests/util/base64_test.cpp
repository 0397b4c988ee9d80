// Standard Base64: the encoder, the lenient decoder and the strict one.
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, EncodesAndDecodesWithPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(util::base64_encode(std::string_view(bytes)), text);
        auto decoded = util::base64_decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    }
    for (const char* bad : {"Zg", "Zg=", "Zm 9", "Z=g=", "Zm9v\n", "Zm9-"})
        EXPECT_FALSE(util::base64_decode(bad)) << bad;
}

TEST(Base64Strict, DecodesOnlyTheCanonicalFormAndSaysWhereItFails) {
    const std::pair<const char*, const char*> good[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"+/+/", "\xfb\xff\xbf"}};
    for (const auto& [text, bytes] : good) {
        auto decoded = util::base64_decode_strict(text);
        ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes) << text;
    }
    const std::pair<const char*, const char*> bad[] = {
        {"Zm9v\nYmFy", "invalid symbol 0x0A at offset 4"},
        {"Zm 9v", "invalid symbol 0x20 at offset 2"},
        {"data:application/pdf;base64,Zm9v", "invalid symbol ':' at offset 4"},
        {"Zm=v", "invalid symbol '=' at offset 2"},
        {"Zg", "invalid padding"},
        {"Zg=", "invalid padding"},
        {"Zm8==", "invalid padding"},
        {"Zm9v=", "invalid padding"},
        {"Zm9vY", "invalid length 5"},
        {"Zh==", "invalid last symbol 'h' at offset 1"},
        {"Zm9=", "invalid last symbol '9' at offset 2"},
    };
    for (const auto& [text, reason] : bad) {
        auto decoded = util::base64_decode_strict(text);
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error(), reason) << text;
    }
}

}  // namespace
