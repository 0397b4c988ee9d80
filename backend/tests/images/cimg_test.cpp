/*
 * Tests images::decrypt_cimg, which opens a .cimg container with a text key, and
 * images::decrypt_image, which passes plain bytes through and wraps cimg failures in a user text
 * plus one stderr line. The fixture's make_cimg seals bytes, optionally with a chosen salt and
 * nonce. The damage offsets used here show the layout: magic at bytes 0–3, version at byte 4, salt
 * from byte 5, nonce from byte 21, ciphertext from byte 33, and a trailing tag. A foreign vector
 * checks the key derivation against more than make_cimg.
 */
#include "images/cimg.h"

#include "common/assert_ok.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using images_test::Bytes;
using images_test::bytes_of;
using images_test::make_cimg;

const std::string kKey = "segredo de teste";

TEST(DecryptCimg, KnownKeySaltAndNonceGiveTheOriginalBytes) {
    const Bytes plain = bytes_of(images_test::kPng);
    auto sealed = make_cimg(plain, kKey, 0xA5, 0x5A);
    // The 49 bytes of overhead are 4 of magic, 1 of version, 16 of salt, 12 of nonce and 16 of
    // tag. These match the offsets the damage cases flip below.
    ASSERT_EQ(sealed.size(), plain.size() + 49);
    auto opened = images::decrypt_cimg(sealed, kKey);
    ASSERT_OK(opened);
    EXPECT_EQ(*opened, plain);

    // A file sealed by an independent PBKDF2 + AES-GCM implementation, so the
    // derivation is checked against more than this code's own helper.
    const std::string hex =
        "43494d4701000102030405060708090a0b0c0d0e0f6465666768696a6b6c6d6e6f683c5185178b720f04429f96431bf6183657d3"
        "39d7eaefb184b1fd0a785280becb35";
    Bytes foreign;
    // Decodes the hex text two characters at a time into bytes.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        foreign.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    auto independent = images::decrypt_cimg(foreign, kKey);
    ASSERT_OK(independent);
    EXPECT_EQ(*independent, bytes_of("independent vector"));

    // An empty image is 49 bytes and decrypts to nothing.
    auto empty = images::decrypt_cimg(make_cimg({}, kKey), kKey);
    ASSERT_OK(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(DecryptCimg, EveryDamagedOrForeignVariantFailsWithItsText) {
    const Bytes good = make_cimg(bytes_of("some image bytes"), kKey);
    // Copies the good file and applies one change to the copy, so each case damages only its own
    // bytes.
    auto with = [&](auto change) {
        Bytes copy = good;
        change(copy);
        return copy;
    };
    struct Case {
        const char* what;
        Bytes data;
        std::string key;
        std::string expected;
    };
    // Files of 32 bytes or fewer are "arquivo curto". From 33 bytes the header is whole, so a
    // missing tag or ciphertext shows up as an authentication failure. Flipping the salt fails the
    // same way because it changes the derived key. A key made only of whitespace, including NBSP,
    // counts as absent. A real key with a trailing space is kept as given and simply fails.
    const Case cases[] = {
        {"20 bytes", Bytes(good.begin(), good.begin() + 20), kKey, "arquivo curto"},
        {"32 bytes", Bytes(good.begin(), good.begin() + 32), kKey, "arquivo curto"},
        {"version 2", with([](Bytes& b) { b[4] = 2; }), kKey, "formato desconhecido"},
        {"version 0", with([](Bytes& b) { b[4] = 0; }), kKey, "formato desconhecido"},
        {"other magic", with([](Bytes& b) { b[0] = 'X'; }), kKey, "formato desconhecido"},
        {"blank key", good, " \t\u00a0", "senha de descriptografia ausente"},
        {"empty key", good, "", "senha de descriptografia ausente"},
        {"33 bytes, no tag", Bytes(good.begin(), good.begin() + 33), kKey, "decrypt fail: "},
        {"40 bytes", Bytes(good.begin(), good.begin() + 40), kKey, "decrypt fail: "},
        {"48 bytes", Bytes(good.begin(), good.begin() + 48), kKey, "decrypt fail: "},
        {"last byte cut", Bytes(good.begin(), good.end() - 1), kKey, "decrypt fail: "},
        {"ciphertext flipped", with([](Bytes& b) { b[35] ^= 1; }), kKey, "decrypt fail: "},
        {"tag flipped", with([](Bytes& b) { b.back() ^= 0x80; }), kKey, "decrypt fail: "},
        {"salt flipped", with([](Bytes& b) { b[5] ^= 1; }), kKey, "decrypt fail: "},
        {"nonce flipped", with([](Bytes& b) { b[21] ^= 1; }), kKey, "decrypt fail: "},
        {"byte appended", with([](Bytes& b) { b.push_back(0); }), kKey, "decrypt fail: "},
        {"key with a trailing space", good, kKey + " ", "decrypt fail: "},
        {"other key", good, "outra", "decrypt fail: "},
    };
    for (const auto& c : cases) {
        auto result = images::decrypt_cimg(c.data, c.key);
        ASSERT_FALSE(result.ok()) << c.what;
        // Expected texts that end in a space are prefixes, because the cipher layer appends its
        // own detail.
        if (c.expected.back() == ' ')
            EXPECT_EQ(result.error().rfind(c.expected, 0), 0u) << c.what << ": " << result.error();
        else EXPECT_EQ(result.error(), c.expected) << c.what;
    }
}

TEST(DecryptImage, PlainBytesPassWithoutKey) {
    // Each of these is returned unchanged with no key. This includes "CIMG\x01", which has the
    // magic and version but nothing after them.
    const Bytes cases[] = {bytes_of(images_test::kPng), bytes_of("CIMG\x01"), bytes_of("CIM"), {}};
    for (const auto& data : cases) {
        testing::internal::CaptureStderr();
        auto result = images::decrypt_image(data, std::nullopt, "p");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_OK(result);
        EXPECT_EQ(*result, data);
    }
}

TEST(DecryptImage, FailuresWriteOneLineAndWrapTheText) {
    Bytes short_file = make_cimg({}, kKey);
    // At 20 bytes the data still begins with the sealed header, so decrypt_image treats it as
    // encrypted and reports it as short instead of passing it through.
    short_file.resize(20);

    testing::internal::CaptureStderr();
    // Without a key, the stderr line names the variable, and neither that line nor the returned
    // text names the path.
    auto no_key = images::decrypt_image(make_cimg(bytes_of("x"), kKey), std::nullopt, "/img/a.cimg");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "decrypt_image: arquivo criptografado, mas DESCRYPT_KEY não encontrado\n");
    ASSERT_FALSE(no_key.ok());
    EXPECT_EQ(no_key.error(), "Arquivo criptografado sem chave configurada.");

    testing::internal::CaptureStderr();
    auto too_short = images::decrypt_image(short_file, kKey, "/img/b.cimg");
    // With a key, the log line carries the path, the byte count and the decrypt_cimg text. The
    // returned text prefixes that same text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "decrypt_image: falha ao descriptografar /img/b.cimg (20 bytes): arquivo curto\n");
    ASSERT_FALSE(too_short.ok());
    EXPECT_EQ(too_short.error(), "Falha ao descriptografar: arquivo curto");

    auto opened = images::decrypt_image(make_cimg(bytes_of("plain"), kKey), kKey, "c");
    ASSERT_OK(opened);
    EXPECT_EQ(*opened, bytes_of("plain"));
}

}  // namespace
