// Parsing JSON text that may carry a very large string (a document as Base64).
// The JSON library lexes a string a byte at a time into buffers of its own, which
// for tens of megabytes costs a second and several copies. Here each long string
// value that needs no decoding (printable ASCII, no escapes) is cut out of the text
// first, the short rest is parsed by the library, and the cut strings are moved into
// their places in the tree; the largest may take over the text's own buffer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace util::json_text {

// The length from which a string value is cut out rather than lexed.
inline constexpr std::size_t kLongString = 64 * 1024;

struct ParseOptions {
    // On failure: the library's exception, or else a discarded value. Every caller in
    // the program takes the exception; the discarded value is what the tests and the
    // page-message fuzzer compare against nlohmann::json::parse(text, nullptr, false).
    bool throw_on_error = true;
};

// The tree nlohmann::json::parse(text) gives, and on failure its very error, since
// whatever the shortcut cannot vouch for is parsed whole. The text is moved from.
nlohmann::json parse(std::string&& text, const ParseOptions& options = {});

}  // namespace util::json_text
