#include "print/pdf_save.h"

#include <cstdio>
#include <string>

#include "print/file_output.h"
#include "print/print.h"
#include "util/text.h"

namespace print {
namespace {

int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string symbol_text(char c) {
    const auto byte = static_cast<unsigned char>(c);
    char buffer[32];
    if (byte >= 0x21 && byte < 0x7F) std::snprintf(buffer, sizeof buffer, "'%c'", c);
    else std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
    return buffer;
}

}  // namespace

util::Result<std::vector<std::uint8_t>> decode_base64_canonical(std::string_view text) {
    std::size_t data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == '=') --data_length;
    const std::size_t padding = text.size() - data_length;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(data_length / 4 * 3 + 2);
    std::uint32_t group = 0;
    int filled = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        const int value = symbol_value(text[i]);
        if (value < 0)
            return util::make_error("invalid symbol " + symbol_text(text[i]) + " at offset " + std::to_string(i));
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++filled == 4) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            filled = 0;
        }
    }
    if (filled == 1) return util::make_error("invalid length " + std::to_string(text.size()));
    const std::size_t needed = filled == 0 ? 0 : 4 - static_cast<std::size_t>(filled);
    if (padding != needed) return util::make_error("invalid padding");
    if (filled > 0) {
        // The unused low bits of the last symbol must be zero, so each text has one decoding.
        const std::uint32_t unused_mask = filled == 2 ? 0xF : 0x3;
        if ((group & unused_mask) != 0)
            return util::make_error("invalid last symbol " + symbol_text(text[data_length - 1]) + " at offset " +
                                    std::to_string(data_length - 1));
        if (filled == 2) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 4));
        } else {
            bytes.push_back(static_cast<std::uint8_t>(group >> 10));
            bytes.push_back(static_cast<std::uint8_t>(group >> 2));
        }
    }
    return bytes;
}

util::Status save_pdf_base64(const std::string& path, const std::string& data_base64) {
    const auto lower = util::text::ascii_lower(path);
    if (lower.size() < 4 || !lower.ends_with(".pdf")) return util::make_error("Destino precisa ter extensão .pdf");

    auto bytes = decode_base64_canonical(util::text::trim(data_base64));
    if (!bytes) return util::make_error("PDF inválido: " + bytes.error());
    static constexpr std::string_view kSignature = "%PDF-";
    if (bytes->size() < kSignature.size() ||
        std::string_view(reinterpret_cast<const char*>(bytes->data()), kSignature.size()) != kSignature)
        return util::make_error("Conteúdo não parece ser um PDF válido.");

    UTIL_TRY(create_parent_folders(path));
    auto written = replace_file(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!written) return util::make_error("Falha ao salvar PDF: " + written.error());
    return {};
}

}  // namespace print
