#include "platform/dotenv.h"

#include "common/assert_ok.h"
#include "isolated_case.h"
#include "platform/env_overlay.h"

#include <gtest/gtest.h>

namespace {

class DotenvTest : public platform_test::IsolatedCase {};

TEST_F(DotenvTest, ReadsTheUsualSyntax) {
    auto status = platform::load_env_text(
        "\xEF\xBB\xBF# comment\n"
        "\n"
        "PLAIN=  value with spaces   # trailing comment\n"
        "export EXPORTED=yes\n"
        "SINGLE='lit\\n $HOME'\n"
        "DOUBLE=\"a\\nb \\\"q\\\"\" # c\n"
        "MULTI=\"one\n"
        "two\"\n"
        "EMPTY=\n"
        "HASH=a#b\n"
        "dotted.name=1\r\n");
    ASSERT_OK(status);
    const std::pair<const char*, const char*> expected[] = {
        {"PLAIN", "value with spaces"},
        {"EXPORTED", "yes"},
        {"SINGLE", "lit\\n $HOME"},
        {"DOUBLE", "a\nb \"q\""},
        {"MULTI", "one\ntwo"},
        {"EMPTY", ""},
        {"HASH", "a#b"},
        {"dotted.name", "1"},
    };
    for (auto [name, value] : expected) EXPECT_EQ(platform::env_get(name), std::optional<std::string>(value)) << name;
}

TEST_F(DotenvTest, NeverReplacesAndStopsAtTheFirstFaultyLine) {
    ::setenv("FROM_PROCESS", "process", 1);
    ASSERT_OK(platform::load_env_text("FIRST=1\nFROM_PROCESS=file\n"));
    ASSERT_OK(platform::load_env_text("FIRST=2\n"));
    EXPECT_EQ(platform::env_get("FIRST"), "1");
    EXPECT_EQ(platform::env_get("FROM_PROCESS"), "process");
    ::unsetenv("FROM_PROCESS");

    const char* faulty[] = {"BEFORE_A=x\nno equals sign\nAFTER_A=y\n", "BEFORE_B=x\n1BAD=z\nAFTER_B=y\n",
                            "BEFORE_C=x\nQ=\"open\nAFTER_C=y\n", "BEFORE_D=x\nQ='a' junk\nAFTER_D=y\n"};
    for (const char* text : faulty) {
        auto status = platform::load_env_text(text);
        EXPECT_FALSE(status.ok()) << text;
    }
    for (const char* name : {"BEFORE_A", "BEFORE_B", "BEFORE_C", "BEFORE_D"})
        EXPECT_TRUE(platform::env_get(name)) << name;
    for (const char* name : {"AFTER_A", "AFTER_B", "AFTER_C", "AFTER_D"}) EXPECT_FALSE(platform::env_get(name)) << name;
    EXPECT_EQ(std::getenv("BEFORE_A"), nullptr);  // the overlay only, never the process environment
}

TEST_F(DotenvTest, AValueWithANulIsAFaultyLine) {
    using namespace std::string_literals;
    // Child processes get the overlay as C strings: the value would reach them cut short.
    auto status = platform::load_env_text("NUL_BEFORE=x\nNUL_KEY=abc\0def\nNUL_AFTER=y\n"s);
    EXPECT_EQ(status.error(), "error parsing .env line 2: the value of NUL_KEY contains a NUL character (U+0000)");
    EXPECT_TRUE(platform::env_get("NUL_BEFORE"));
    EXPECT_FALSE(platform::env_get("NUL_KEY"));
    EXPECT_FALSE(platform::env_get("NUL_AFTER"));
}

}  // namespace
