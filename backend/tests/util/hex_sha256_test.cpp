// Hex digits, percent-decoding and SHA-256.
#include "util/hex.h"
#include "util/percent.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// digit_value accepts either case and returns -1 for the characters just outside each digit range
// ('/', ':', '@', 'G', '`', 'g') and for a byte above 0x7F.
TEST(Hex, DigitsAndLowercasePairs) {
    const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'g', -1},   {'/', -1},
                                           {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'\xC3', -1}};
    for (const auto& [c, value] : digits) EXPECT_EQ(util::hex::digit_value(c), value) << c;
    // The s suffix keeps the leading zero byte in the literal, and lower must turn it into "00"
    // rather than stop there.
    EXPECT_EQ(util::hex::lower("\x00\xAB\xFF"s), "00abff");
    EXPECT_EQ(util::hex::lower(""), "");
}

// A '%' without two hex digits after it is kept as it is, and scanning goes on at the next
// character. That is how "%%41" becomes "%A". The s suffix lets the expected "\0" count as one
// byte.
TEST(PercentDecode, OnlyAPercentWithTwoHexDigitsIsDecoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"/a%20b", "/a b"}, {"%2F%2f", "//"},   {"%FF", "\xFF"}, {"%", "%"},       {"%4", "%4"},
        {"%41", "A"},       {"%zz%41", "%zzA"}, {"%%41", "%A"},  {"a%4g", "a%4g"}, {"%00", "\0"s},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(util::percent_decode(text), bytes) << text;
}

TEST(Sha256, OneShotAndStreamingAgree) {
    const std::string abc_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(util::sha256_hex("abc"), abc_hex);
    EXPECT_EQ(util::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Feeding "abc" in pieces, one of them empty, must give the same digest as hashing it in one
    // call. digest_bytes turned into hex must match sha256_hex as well.
    util::Sha256 pieces;
    pieces.update("a");
    pieces.update("");
    pieces.update("bc");
    EXPECT_EQ(pieces.finish_hex(), abc_hex);
    EXPECT_EQ(util::hex::lower(util::digest_bytes(util::sha256("abc"))), abc_hex);
}

}  // namespace
