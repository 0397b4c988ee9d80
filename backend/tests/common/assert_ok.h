// ASSERT_OK / EXPECT_OK: a Result (or anything with ok() and an error text) succeeded;
// on failure the message carries the expression and its error text. More context can
// be streamed as with any assertion: ASSERT_OK(url) << path;
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// The error text of a failed result: error() for util::Result, failure->text for an HTTP outcome.
template <class R>
std::string failure_text_of(const R& result) {
    if constexpr (requires { result.error(); }) return std::string(result.error());
    else return result.failure ? result.failure->text : std::string();
}

template <class R>
::testing::AssertionResult is_ok(const char* expression, const R& result) {
    if (result.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << expression << " failed: " << failure_text_of(result);
}

}  // namespace test_support

#define ASSERT_OK(result) ASSERT_PRED_FORMAT1(::test_support::is_ok, result)
#define EXPECT_OK(result) EXPECT_PRED_FORMAT1(::test_support::is_ok, result)
