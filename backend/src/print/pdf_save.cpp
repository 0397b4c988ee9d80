#include <cstdio>
#include <string>

#include "print/file_output.h"
#include "print/print.h"
#include "util/base64.h"
#include "util/text.h"

namespace print {

util::Status save_pdf_base64(const std::string& path, const std::string& data_base64) {
    const auto lower = util::text::ascii_lower(path);
    if (lower.size() < 4 || !lower.ends_with(".pdf")) return util::make_error("Destino precisa ter extensão .pdf");

    auto bytes = util::base64_decode_strict(util::text::trim(data_base64));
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
