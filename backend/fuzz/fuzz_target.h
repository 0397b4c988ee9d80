// What every fuzz target here defines: libFuzzer's entry point, called once per
// input. Each target file builds two ways: into a libFuzzer program (make fuzz,
// clang with the sanitizers) and into a replay program that feeds saved inputs to
// the same function through the normal build (make test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

// The text before the first `separator` and the text after it; the second is
// empty, and `found` false, when there is none.
struct Split {
    std::string_view before, after;
    bool found = false;
};
inline Split split_once(std::string_view text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return {text, {}, false};
    return {text.substr(0, at), text.substr(at + 1), true};
}

// A promise of the code under test that the input broke: abort, so that the
// fuzzer keeps the input and the replay fails on it.
inline void expect(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: broken promise: %s\n", promise);
    std::abort();
}

}  // namespace fuzz
