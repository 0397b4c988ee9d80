#include "tools/text_files.h"

#include "common/assert_ok.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The project files the tools rewrite are read with the strict reader's nesting limit.
TEST(ProjectJson, NestingBeyondTheReadersLimitIsRefusedBeforeParsing) {
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto at_limit = tools::parse_json(nested(127));
    ASSERT_OK(at_limit);
    for (std::size_t levels : {128, 100000}) {
        auto refused = tools::parse_json(nested(levels));
        ASSERT_FALSE(refused) << levels;
        EXPECT_EQ(refused.error(), "recursion limit exceeded at line 1 column 128");
    }
}

}  // namespace
