#include "util/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using util::json_depth::check;
using util::json_depth::kMaxNesting;

std::string arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string objects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"k\":";
    return text + "0" + std::string(levels, '}');
}

TEST(JsonDepth, TheLimitPassesAndOneLevelMoreIsRefused) {
    EXPECT_TRUE(check(arrays(kMaxNesting)));
    EXPECT_TRUE(check(objects(kMaxNesting)));
    for (const auto& deeper :
         {arrays(kMaxNesting + 1), objects(kMaxNesting + 1), std::string(100000, '['), arrays(100000)}) {
        auto refused = check(deeper);
        ASSERT_FALSE(refused) << deeper.size();
        EXPECT_EQ(refused.error(), "JSON nested deeper than 256 levels");
    }
}

TEST(JsonDepth, CountsOnlyBracketsThatOpenValues) {
    const std::string many(1000, '[');
    struct Case {
        std::string text;
        bool passes;
    };
    const Case cases[] = {
        {"[\"" + many + "\"]", true},                     // inside a string
        {"[\"\\\"" + many + "\"]", true},                 // an escaped quote does not end the string
        {"[\"\\\\\"," + many, false},                     // an escaped backslash does
        {"{\"" + many + "\":1}", true},                   // inside a key
        {"[" + arrays(2) + "," + arrays(2) + "]", true},  // siblings do not add up
        {std::string(10, ']') + "[[[[", false},           // stray closers buy no depth
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(bool(check(c.text, 3)), c.passes) << c.text.substr(0, 40);
}

// Strings are skipped from quote to quote: a quote closes one only after an even run of backslashes.
TEST(JsonDepth, RunsOfBackslashesBeforeAQuote) {
    const std::string many(1000, '[');
    for (const std::string before : {"", "x", "\\\""}) {
        for (std::size_t run = 0; run <= 5; ++run) {
            const std::string text = "[\"" + before + std::string(run, '\\') + "\"" + many + "\"]";
            EXPECT_EQ(bool(check(text, 3)), run % 2 == 1) << text.substr(0, 20);
        }
    }
}

}  // namespace
