// Decoding response bodies to UTF-8 by WHATWG encoding label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lib::charset {

// The canonical WHATWG encoding name for a label ("latin1" -> "windows-1252"),
// ASCII case and surrounding white space ignored; empty when the label names none.
std::optional<std::string> resolve_label(std::string_view label);

// The "charset" parameter of a Content-Type value, when the value is visible
// ASCII (0x20-0x7E) and tab only and parses as a media type; empty otherwise.
std::optional<std::string> content_type_charset(std::string_view content_type);

// Decodes bytes into UTF-8 text: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE)
// overrides the label and is removed; an unknown label means UTF-8; malformed
// sequences become U+FFFD. Never fails.
std::string decode_to_utf8(std::string_view bytes, std::string_view label);

}  // namespace lib::charset
