// UTIL_ASSIGN_OR_RETURN: the value on success, the error returned at once on failure.
#include "util/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

// calls, when given, counts every evaluation. The error text names the value, so a test can tell
// which call failed.
util::Result<int> number(bool ok, int value, int* calls = nullptr) {
    if (calls) ++*calls;
    if (!ok) return util::make_error("no number " + std::to_string(value));
    return value;
}

template <class A, class B>
util::Result<std::pair<A, B>> pair_of(A a, B b) {
    return std::pair<A, B>{a, b};
}

// Two in one scope, into a declaration and into an existing variable; a template
// argument list with a comma in the expression.
util::Result<std::string> sum_text(bool first_ok, bool second_ok, int* reached) {
    // Two expansions in one scope check that the macro's hidden temporaries do not clash.
    UTIL_ASSIGN_OR_RETURN(const auto first, number(first_ok, 1));
    int second = 0;
    UTIL_ASSIGN_OR_RETURN(second, number(second_ok, 2));
    // The comma in pair_of<int, int> is outside any parentheses, so the preprocessor splits the
    // argument there. This line compiles only if the macro joins the rest back into one
    // expression.
    UTIL_ASSIGN_OR_RETURN(auto both, pair_of<int, int>(first, second));
    ++*reached;
    return std::to_string(both.first + both.second);
}

TEST(AssignOrReturn, GivesTheValueOrReturnsTheFirstError) {
    struct Case {
        bool first_ok, second_ok;
        bool ok;
        std::string text;  // the value or the error
    };
    // When both calls fail, the error is "no number 1", because the second call never runs.
    for (const auto& c : {Case{true, true, true, "3"}, Case{false, true, false, "no number 1"},
                          Case{true, false, false, "no number 2"}, Case{false, false, false, "no number 1"}}) {
        int reached = 0;
        auto result = sum_text(c.first_ok, c.second_ok, &reached);
        ASSERT_EQ(result.ok(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *result : result.error(), c.text);
        EXPECT_EQ(reached, c.ok ? 1 : 0) << "nothing after a failure runs";
    }
}

TEST(AssignOrReturn, EvaluatesOnceMovesTheValueAndFitsAStatus) {
    int calls = 0;
    auto status = [&](bool ok) -> util::Status {
        UTIL_ASSIGN_OR_RETURN(int value, number(ok, 7, &calls));
        EXPECT_EQ(value, 7);
        return {};
    };
    EXPECT_TRUE(status(true).ok());
    EXPECT_EQ(status(false).error(), "no number 7");
    // Two lambda calls give exactly two evaluations, so the macro evaluates its expression once
    // per use.
    EXPECT_EQ(calls, 2);

    auto owned = []() -> util::Result<int> {
        // unique_ptr cannot be copied, so this compiles only if the macro moves the value out of
        // the Result.
        UTIL_ASSIGN_OR_RETURN(auto box, util::Result<std::unique_ptr<int>>(std::make_unique<int>(5)));
        return *box;
    };
    EXPECT_EQ(*owned(), 5);
}

}  // namespace
