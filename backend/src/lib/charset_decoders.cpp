/*
 * Implements the WHATWG legacy decoders that write UTF-8 into a caller's string. Every decoder
 * reads through a ByteReader, which lets a decoder step back so that bytes the standard returns to
 * the stream are read again. Multi-byte decoders keep their pending lead bytes in locals and turn
 * each malformed sequence into one U+FFFD. A sequence cut off at the end of input also gives one
 * U+FFFD. Code points come from the lookup tables in encoding_indexes, and decode_legacy picks the
 * decoder by canonical name.
 */
#include "lib/charset_decoders.h"

#include "lib/encoding_indexes.h"
#include "util/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace lib::charset {

namespace {

namespace idx = indexes;
using util::text::append_utf8;

// U+FFFD, written for each error.
constexpr char32_t kReplacement = 0xFFFD;

bool in_range(unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; }
bool is_ascii(unsigned byte) { return byte < 0x80; }

// The decoders read `bytes` at a position. Where the standard gives bytes back to the stream,
// they step the position back over them, so the bytes are read again.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    bool at_end() const { return pos_ == bytes_.size(); }
    // The caller must check at_end first. The cast through unsigned char keeps the value within 0
    // to 255.
    unsigned next() { return static_cast<unsigned char>(bytes_[pos_++]); }
    // count must not exceed the number of bytes already read.
    void give_back(std::size_t count) { pos_ -= count; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

void append_error(std::string& out) { append_utf8(out, kReplacement); }

// A lead byte followed by a trail byte that maps to nothing: an ASCII trail byte is read again.
void lead_trail_error(ByteReader& in, unsigned trail, std::string& out) {
    if (is_ascii(trail)) in.give_back(1);
    append_error(out);
}

// Appends a code point from an index; false for 0, the index's "no code point".
bool append_mapped(std::string& out, char32_t code_point) {
    if (code_point == 0) return false;
    append_utf8(out, code_point);
    return true;
}

// Bytes from 0x80 up index the upper half: 0xA0 reads upper[0x20].
void decode_single_byte(const std::array<char16_t, 128>& upper, std::string_view bytes, std::string& out) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (is_ascii(byte)) out.push_back(c);
        else append_utf8(out, upper[byte - 0x80]);
    }
}

char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
    // Pointers in the excluded spans yield 0, which the caller turns into U+FFFD.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    if (pointer == 7457) return 0xE7C7;
    const auto& ranges = idx::kGb18030Ranges;
    // upper_bound finds the first range that starts after the pointer. The range before it holds
    // the pointer, and the code point is that range's start plus the offset into it.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), pointer,
                                  [](std::uint32_t p, const idx::Gb18030Range& r) { return p < r.pointer; });
    const auto& range = *(after - 1);  // the first range starts at pointer 0
    return range.code_point + (pointer - range.pointer);
}

// gb18030, and GBK, which the standard decodes with the same decoder.
void decode_gb18030(std::string_view bytes, std::string& out) {
    ByteReader in(bytes);
    // A non-zero value marks a pending byte. A four-byte sequence runs 0x81-0xFE, 0x30-0x39,
    // 0x81-0xFE, 0x30-0x39.
    unsigned first = 0, second = 0, third = 0;
    while (!in.at_end()) {
        unsigned byte = in.next();
        if (third != 0) {
            if (!in_range(byte, 0x30, 0x39)) {
                // The first byte is dropped with one error. The three bytes after it are read
                // again as fresh input.
                in.give_back(3);  // second, third and this byte
                first = second = third = 0;
                append_error(out);
                continue;
            }
            // For bytes 81 30 81 30 the pointer is 0, and for 81 30 81 31 it is 1.
            auto pointer = static_cast<std::uint32_t>(((first - 0x81) * 12600) + ((second - 0x30) * 1260) +
                                                      ((third - 0x81) * 10) + byte - 0x30);
            first = second = third = 0;
            char32_t code_point = gb18030_ranges_code_point(pointer);
            append_utf8(out, code_point != 0 ? code_point : kReplacement);
        } else if (second != 0) {
            if (in_range(byte, 0x81, 0xFE)) {
                third = byte;
                continue;
            }
            in.give_back(2);  // second and this byte
            first = second = 0;
            append_error(out);
        } else if (first != 0) {
            if (in_range(byte, 0x30, 0x39)) {
                second = byte;
                continue;
            }
            unsigned lead = first;
            first = 0;
            char32_t code_point = 0;
            if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFE)) {
                // The offset skips 0x7F, so the trail bytes 0x40-0x7E become columns 0-62 and
                // 0x80-0xFE become 63-189. That gives 190 columns per lead byte.
                unsigned offset = byte < 0x7F ? 0x40 : 0x41;
                code_point = idx::kGb18030[((lead - 0x81) * 190) + byte - offset];
            }
            if (!append_mapped(out, code_point)) lead_trail_error(in, byte, out);
        } else if (is_ascii(byte)) {
            out.push_back(static_cast<char>(byte));
        } else if (byte == 0x80) {
            // A lone 0x80 decodes to U+20AC.
            append_utf8(out, 0x20AC);
        } else if (in_range(byte, 0x81, 0xFE)) {
            first = byte;
        } else {
            append_error(out);
        }
    }
    // Input cut off in any pending state gives a single error.
    if (first != 0 || second != 0 || third != 0) append_error(out);
}

// Big5, Shift_JIS and EUC-KR: `single` takes a byte with no lead byte pending, appending its text
// and returning false, or returning true for a lead byte; `pair` appends the text of a lead byte
// and the byte after it, or returns false when the two map to nothing.
template <typename Single, typename Pair>
void decode_double_byte(std::string_view bytes, std::string& out, Single single, Pair pair) {
    ByteReader in(bytes);
    // A non-zero value holds a lead byte waiting for its trail byte.
    unsigned lead = 0;
    while (!in.at_end()) {
        unsigned byte = in.next();
        if (lead != 0) {
            unsigned pointer_lead = lead;
            lead = 0;
            if (!pair(pointer_lead, byte)) lead_trail_error(in, byte, out);
        } else if (single(byte)) {
            lead = byte;
        }
    }
    if (lead != 0) append_error(out);
}

// ASCII, or a lead byte from 0x81 to 0xFE (Big5, EUC-KR).
bool ascii_or_lead(unsigned byte, std::string& out) {
    // Bytes 0x80 and 0xFF are neither ASCII nor a lead byte, so they give U+FFFD.
    if (in_range(byte, 0x81, 0xFE)) return true;
    if (is_ascii(byte)) out.push_back(static_cast<char>(byte));
    else append_error(out);
    return false;
}

void decode_big5(std::string_view bytes, std::string& out) {
    decode_double_byte(
        bytes, out, [&](unsigned byte) { return ascii_or_lead(byte, out); },
        [&](unsigned lead, unsigned byte) {
            if (!in_range(byte, 0x40, 0x7E) && !in_range(byte, 0xA1, 0xFE)) return false;
            // There are 157 columns: trail bytes 0x40-0x7E give columns 0-62, and 0xA1-0xFE give
            // 63-156, because 0xA1 - 0x62 = 63.
            unsigned pointer = ((lead - 0x81) * 157) + byte - (byte < 0x7F ? 0x40 : 0x62);
            // Four pointers stand for a letter with a combining mark.
            if (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166) {
                append_utf8(out, pointer < 1164 ? 0x00CA : 0x00EA);                      // Ê, ê
                append_utf8(out, pointer == 1133 || pointer == 1164 ? 0x0304 : 0x030C);  // macron, caron
                return true;
            }
            // A table entry of 0 makes pair return false, and the caller then writes the error.
            return append_mapped(out, idx::kBig5[pointer]);
        });
}

void decode_euc_jp(std::string_view bytes, std::string& out) {
    ByteReader in(bytes);
    unsigned lead = 0;
    // Set after a 0x8F prefix, so the next pair is looked up in the JIS X 0212 table instead of
    // JIS X 0208.
    bool jis0212 = false;
    while (!in.at_end()) {
        unsigned byte = in.next();
        // After 0x8E, the bytes 0xA1-0xDF map to U+FF61-U+FF9F; for example, 0xA1 gives U+FF61.
        if (lead == 0x8E && in_range(byte, 0xA1, 0xDF)) {
            lead = 0;
            append_utf8(out, 0xFF61 - 0xA1 + byte);
        } else if (lead == 0x8F && in_range(byte, 0xA1, 0xFE)) {
            jis0212 = true;
            // The second byte of a three-byte sequence becomes the lead byte of the pair that
            // follows.
            lead = byte;
        } else if (lead != 0) {
            unsigned pointer_lead = lead;
            lead = 0;
            char32_t code_point = 0;
            // A lead byte such as 0x8E with an out-of-range trail byte fails here and falls
            // through to the error path. The pointer counts 94 columns per row, so A4 A2 gives 3 *
            // 94 + 1 = 283.
            if (in_range(pointer_lead, 0xA1, 0xFE) && in_range(byte, 0xA1, 0xFE)) {
                unsigned pointer = ((pointer_lead - 0xA1) * 94) + byte - 0xA1;
                code_point = jis0212 ? idx::kJis0212[pointer] : idx::kJis0208[pointer];
            }
            jis0212 = false;
            if (!append_mapped(out, code_point)) lead_trail_error(in, byte, out);
        } else if (is_ascii(byte)) {
            out.push_back(static_cast<char>(byte));
        } else if (byte == 0x8E || byte == 0x8F || in_range(byte, 0xA1, 0xFE)) {
            lead = byte;
        } else {
            append_error(out);
        }
    }
    if (lead != 0) append_error(out);
}

void decode_iso_2022_jp(std::string_view bytes, std::string& out) {
    enum class State { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };
    ByteReader in(bytes);
    State state = State::kAscii;
    State output_state = State::kAscii;
    unsigned lead = 0;
    // Cleared whenever a byte is decoded or an error is written. That keeps the rule to escapes
    // that truly follow one another.
    bool output = false;  // an escape sequence came last: a second one in a row is an error
    for (;;) {
        // At the end of input, one more pass runs with byte 0, so the trail-byte and escape states
        // can write their errors before the loop returns.
        const bool end = in.at_end();
        const unsigned byte = end ? 0 : in.next();
        switch (state) {
            case State::kAscii:
            case State::kRoman:
            case State::kKatakana:
            case State::kLeadByte: {
                if (end) return;
                if (byte == 0x1B) {
                    state = State::kEscapeStart;
                    continue;
                }
                output = false;
                // SO (0x0E) and SI (0x0F) are excluded, so they give U+FFFD even in the ASCII
                // state.
                const bool ascii = byte <= 0x7F && byte != 0x0E && byte != 0x0F;
                if (state == State::kAscii && ascii) out.push_back(static_cast<char>(byte));
                else if (state == State::kRoman && byte == 0x5C) append_utf8(out, 0x00A5);
                else if (state == State::kRoman && byte == 0x7E) append_utf8(out, 0x203E);
                else if (state == State::kRoman && ascii) out.push_back(static_cast<char>(byte));
                else if (state == State::kKatakana && in_range(byte, 0x21, 0x5F))
                    append_utf8(out, 0xFF61 - 0x21 + byte);
                else if (state == State::kLeadByte && in_range(byte, 0x21, 0x7E))
                    lead = byte, state = State::kTrailByte;
                else append_error(out);
                continue;
            }
            case State::kTrailByte: {
                // An escape byte in place of a trail byte ends the pending character with an error
                // and starts the escape sequence.
                if (byte == 0x1B && !end) {
                    state = State::kEscapeStart;
                    append_error(out);
                    continue;
                }
                state = State::kLeadByte;
                char32_t code_point = 0;
                // Uses 94 columns per row: lead 0x21 with trail 0x22 reads entry 1.
                if (!end && in_range(byte, 0x21, 0x7E)) code_point = idx::kJis0208[((lead - 0x21) * 94) + byte - 0x21];
                append_utf8(out, code_point != 0 ? code_point : kReplacement);
                continue;  // at the end, the lead byte state then finishes
            }
            case State::kEscapeStart: {
                // Only "$" and "(" can follow ESC. Any other byte is given back and read in the
                // state that was in force before the escape.
                if (!end && (byte == 0x24 || byte == 0x28)) {
                    lead = byte;
                    state = State::kEscape;
                    continue;
                }
                if (!end) in.give_back(1);
                state = output_state;
                output = false;  // the error stands between this escape and any next one
                append_error(out);
                continue;
            }
            case State::kEscape: {
                unsigned escape_lead = lead;
                lead = 0;
                std::optional<State> next;
                if (!end && escape_lead == 0x28 && byte == 0x42) next = State::kAscii;
                else if (!end && escape_lead == 0x28 && byte == 0x4A) next = State::kRoman;
                else if (!end && escape_lead == 0x28 && byte == 0x49) next = State::kKatakana;
                else if (!end && escape_lead == 0x24 && (byte == 0x40 || byte == 0x42)) next = State::kLeadByte;
                if (next) {
                    state = output_state = *next;
                    bool twice = output;
                    output = true;
                    // A second switching escape with no output between the two gives one U+FFFD.
                    if (twice) append_error(out);
                    continue;
                }
                // At the end of input the final byte was never read, so stepping back one re-reads
                // the "$" or "(".
                in.give_back(end ? 1 : 2);  // the "$" or "(" and this byte are read again
                state = output_state;
                output = false;
                append_error(out);
                continue;
            }
        }
    }
}

void decode_shift_jis(std::string_view bytes, std::string& out) {
    decode_double_byte(
        bytes, out,
        [&](unsigned byte) {
            if (in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xFC)) return true;
            // ASCII and 0x80 map to the same code point. 0xA1-0xDF map to half-width katakana
            // starting at U+FF61.
            if (is_ascii(byte) || byte == 0x80) append_utf8(out, byte);
            else if (in_range(byte, 0xA1, 0xDF)) append_utf8(out, 0xFF61 - 0xA1 + byte);
            else append_error(out);
            return false;
        },
        [&](unsigned lead, unsigned byte) {
            if (!in_range(byte, 0x40, 0x7E) && !in_range(byte, 0x80, 0xFC)) return false;
            // Leads 0xE0-0xFC follow on from 0x81-0x9F, because 0x9F - 0x81 = 30 and 0xE0 - 0xC1 =
            // 31. The 188 columns are 0x40-0x7E (63) plus 0x80-0xFC (125).
            unsigned pointer = ((lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188) + byte - (byte < 0x7F ? 0x40 : 0x41);
            // The pointers 8836-10715 map straight into the Private Use Area starting at U+E000.
            if (in_range(pointer, 8836, 10715)) return append_mapped(out, 0xE000 - 8836 + pointer);  // user-defined
            return append_mapped(out, idx::kJis0208[pointer]);
        });
}

void decode_euc_kr(std::string_view bytes, std::string& out) {
    decode_double_byte(
        bytes, out, [&](unsigned byte) { return ascii_or_lead(byte, out); },
        [&](unsigned lead, unsigned byte) {
            // There are 190 columns per lead byte, starting at trail byte 0x41. A trail byte
            // outside 0x41-0xFE, or an entry of 0, fails the pair.
            return in_range(byte, 0x41, 0xFE) && append_mapped(out, idx::kEucKr[((lead - 0x81) * 190) + byte - 0x41]);
        });
}

void decode_utf16(std::string_view bytes, bool big_endian, std::string& out) {
    util::text::Utf16Decoder units;
    // A trailing odd byte is left out of the loop, and it costs one error at the end.
    const std::size_t whole = bytes.size() - (bytes.size() % 2);
    for (std::size_t i = 0; i < whole; i += 2) {
        const unsigned first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        units.add(static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first), out);
    }
    // A lone odd byte and a pending unit together still give a single error.
    if (whole != bytes.size() || units.pending()) append_error(out);  // one error for whatever was left
}

void decode_x_user_defined(std::string_view bytes, std::string& out) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (is_ascii(byte)) out.push_back(c);
        else append_utf8(out, 0xF780 + byte - 0x80);
    }
}

const idx::SingleByteIndex* single_byte_index(std::string_view encoding) {
    // ISO-8859-8-I shares the ISO-8859-8 table. The names are matched without regard to ASCII
    // case.
    if (encoding == "ISO-8859-8-I") encoding = "ISO-8859-8";  // the same index, read logically
    for (const auto& index : idx::kSingleByte)
        if (util::text::equals_ascii_ci(index.name, encoding)) return &index;
    return nullptr;
}

}  // namespace

bool decode_legacy(std::string_view encoding, std::string_view bytes, std::string& out) {
    // Returns false only when no decoder here handles the name. For replacement, empty input
    // writes nothing, and any other input writes a single U+FFFD.
    if (const auto* index = single_byte_index(encoding)) decode_single_byte(index->upper, bytes, out);
    else if (encoding == "GBK" || encoding == "gb18030") decode_gb18030(bytes, out);
    else if (encoding == "Big5") decode_big5(bytes, out);
    else if (encoding == "EUC-JP") decode_euc_jp(bytes, out);
    else if (encoding == "ISO-2022-JP") decode_iso_2022_jp(bytes, out);
    else if (encoding == "Shift_JIS") decode_shift_jis(bytes, out);
    else if (encoding == "EUC-KR") decode_euc_kr(bytes, out);
    else if (encoding == "UTF-16LE" || encoding == "UTF-16BE") decode_utf16(bytes, encoding == "UTF-16BE", out);
    else if (encoding == "x-user-defined") decode_x_user_defined(bytes, out);
    else if (encoding != "replacement") return false;
    else if (!bytes.empty()) append_error(out);  // one error for the whole input
    return true;
}

}  // namespace lib::charset
