// Standard Base64: the encoder, the lenient decoder and the strict one.
#include "util/base64.h"

#include "common/assert_ok.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case is checked both ways. Lengths 0 through 4 give every amount of padding: none, one and
// two '='. The last case uses only the two symbols that are neither letters nor digits.
TEST(Base64, EncodesAndDecodesWithPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(util::base64_encode(std::string_view(bytes)), text);
        auto decoded = util::base64_decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    }
    // Even the lenient decoder refuses missing padding, '=' inside the text, a space, a trailing
    // line break and the URL-safe '-'. Only the failure is checked here, not its reason.
    for (const char* bad : {"Zg", "Zg=", "Zm 9", "Z=g=", "Zm9v\n", "Zm9-"})
        EXPECT_FALSE(util::base64_decode(bad)) << bad;
}

TEST(Base64Strict, DecodesOnlyTheCanonicalFormAndSaysWhereItFails) {
    const std::pair<const char*, const char*> good[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"+/+/", "\xfb\xff\xbf"}};
    for (const auto& [text, bytes] : good) {
        auto decoded = util::base64_decode_strict(text);
        ASSERT_OK(decoded) << text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes) << text;
    }
    // Each reason names the first fault found. Bytes outside the alphabet are shown quoted when
    // printable and as hex otherwise. An '=' before the end counts as a bad symbol, not as bad
    // padding. "Zg" and "Zg=" only lack padding, but "Zm9vY" leaves one symbol over, which no
    // padding can complete, so its reason is the length.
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

// Every length's last group, in blocks of every size from the smallest.
TEST(StrictBase64Decoder, BlocksMakeUpTheWholeDecoding) {
    // Sizes 0 to 40 hit every remainder modulo 3 many times. The block sizes put block edges at
    // every offset inside a 3-byte group, and 64 holds the short inputs whole.
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string bytes;
        // Casting i * 37 + 11 to char wraps, so the bytes spread over the whole range instead of
        // repeating one value.
        for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
        const auto text = util::base64_encode(bytes);
        for (const std::size_t block : {3, 4, 5, 6, 7, 64}) {
            SCOPED_TRACE(std::to_string(size) + " bytes in blocks of " + std::to_string(block));
            auto decoder = util::StrictBase64Decoder::open(text);
            ASSERT_OK(decoder);
            // decoded_size is known right after open, before any block is read.
            EXPECT_EQ(decoder->decoded_size(), size);
            std::vector<std::uint8_t> buffer(block);
            std::string decoded;
            // Each next writes at most buffer.size() bytes and returns that part. The first empty
            // part ends the loop, so a decoder that stopped early would show up as missing bytes
            // below.
            for (auto part = decoder->next(buffer); !part.empty(); part = decoder->next(buffer)) {
                EXPECT_LE(part.size(), block);
                decoded.append(part.begin(), part.end());
            }
            EXPECT_TRUE(decoder->done());
            EXPECT_EQ(decoded, bytes);
        }
    }
}

// Symbols are checked a stride at a time: each byte that is not one is found where it is,
// in a stride or in the rest after the last whole one, and only the first is named.
TEST(StrictBase64Decoder, NamesTheFirstByteThatIsNotASymbol) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 150 bytes is 50 groups of 3, so the text is 200 symbols. The offsets tried sit at and beside
    // multiples of 64, and 198 lies in the 8 symbols past 192.
    const std::string valid = util::base64_encode(std::string(150, '\x5a'));  // 200 symbols, no padding
    for (int byte = 0; byte < 256; ++byte) {
        const char bad = static_cast<char>(byte);
        if (alphabet.find(bad) != std::string::npos) continue;
        for (const std::size_t at : {0, 63, 64, 100, 127, 191, 198}) {
            std::string text = valid;
            text[at] = bad;
            // A second bad byte, '-', five places on, makes sure the message names the first bad
            // byte and not a later one. At offset 198 there is no room, so only one bad byte is
            // present.
            if (at + 5 < text.size()) text[at + 5] = '-';
            auto decoded = util::base64_decode_strict(text);
            ASSERT_FALSE(decoded.ok()) << byte << " at " << at;
            // Printable ASCII other than space is shown quoted, as in ':'. Anything else is shown
            // as two uppercase hex digits, so byte 10 becomes 0x0A.
            const bool shown = byte >= 0x21 && byte < 0x7F;
            char name[8];
            std::snprintf(name, sizeof name, shown ? "'%c'" : "0x%02X", byte);
            EXPECT_EQ(decoded.error(), "invalid symbol " + std::string(name) + " at offset " + std::to_string(at))
                << byte << " at " << at;
        }
    }
}

}  // namespace
