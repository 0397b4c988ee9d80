// Wire JSON: a tree's compact text, and JSON strings written directly, the same
// bytes as the JSON library's compact dump with invalid UTF-8 replaced, for every
// short byte sequence and at the edges of well-formed UTF-8.
#include "util/wire_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

std::string library_text(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string written(const std::string& text) {
    std::string out = "kept";
    util::append_json_string(out, text);
    return out;
}

TEST(AppendJsonString, EveryByteAndEveryPairOfBytes) {
    for (int first = 0; first < 256; ++first) {
        const std::string one(1, static_cast<char>(first));
        ASSERT_EQ(written(one), "kept" + library_text(one)) << first;
        for (int second = 0; second < 256; ++second) {
            const std::string two = one + static_cast<char>(second);
            ASSERT_EQ(written(two), "kept" + library_text(two)) << first << " " << second;
        }
    }
}

TEST(AppendJsonString, LongerSequencesAtTheEdgesOfWellFormedUtf8) {
    // Each lead byte with the second byte over its whole range, then continuations
    // or a byte that ends the sequence early; inside text and at its end.
    std::vector<std::string> texts;
    for (int lead = 0xE0; lead <= 0xF7; ++lead)
        for (int second = 0x70; second <= 0xC5; ++second)
            for (std::string rest : {"\x80", "\xBF", "\x80\x80", "\xBF\xBF", "A",
                                     "\x80"
                                     "A"}) {
                const std::string sequence = std::string{static_cast<char>(lead), static_cast<char>(second)} + rest;
                texts.push_back(sequence);
                texts.push_back("a\"" + sequence + "\\z\n");
            }
    texts.insert(texts.end(), {"", "plain", "\xF0\x9F\x98\x80 \xC3\xA7 \xE2\x82\xAC", std::string("nul\0in", 6),
                               "\x7F\x1F\b\f\n\r\t\x01", "good \xC3\xA7 then bad \xFF"});
    for (const auto& text : texts) ASSERT_EQ(written(text), "kept" + library_text(text)) << library_text(text);
}

// A tree as the page receives it: members in their order, no spaces, bad bytes replaced.
TEST(WireJson, ATreeIsCompactWithInvalidUtf8Replaced) {
    const nlohmann::ordered_json tree = {{"z", "a\xFF"}, {"a", {1, nullptr, true, 2.5}}};
    EXPECT_EQ(util::wire_json(tree), "{\"z\":\"a\xEF\xBF\xBD\",\"a\":[1,null,true,2.5]}");
}

}  // namespace
