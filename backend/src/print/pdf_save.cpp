#include "platform/file_io.h"
#include "print/file_output.h"
#include "print/print.h"
#include "util/base64.h"
#include "util/text.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace print {
namespace {

// The document is decoded into the file a block at a time, never held whole beside its text.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

constexpr std::string_view kSignature = "%PDF-";

bool starts_as_pdf(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.begin(),
                      [](char expected, std::uint8_t byte) { return static_cast<unsigned char>(expected) == byte; });
}

}  // namespace

util::Status save_pdf_base64(const std::string& path, const std::string& data_base64) {
    const auto lower = util::text::ascii_lower(path);
    if (lower.size() < 4 || !lower.ends_with(".pdf")) return util::make_error("Destino precisa ter extensão .pdf");

    // The whole text is checked before anything is created.
    auto decoder = util::StrictBase64Decoder::open(util::text::trim(data_base64));
    if (!decoder) return util::make_error("PDF inválido: " + decoder.error());
    std::vector<std::uint8_t> block(kBlockBytes);
    const auto first = decoder->next(block);
    if (!starts_as_pdf(first)) return util::make_error("Conteúdo não parece ser um PDF válido.");

    UTIL_TRY(create_parent_folders(path));
    auto written = replace_file(path, [&](int fd) {
        off_t at = 0;
        for (auto bytes = first; !bytes.empty(); bytes = decoder->next(block)) {
            if (auto failed = platform::file_io::write_all(fd, bytes)) return failed;
            // The disk starts on each block while the next is decoded, so the flush before the
            // file replaces the old one waits for the last blocks only. A file system that
            // cannot start it early loses nothing: the flush still writes everything.
            (void)::sync_file_range(fd, at, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
            at += static_cast<off_t>(bytes.size());
        }
        return std::error_code();
    });
    if (!written) return util::make_error("Falha ao salvar PDF: " + written.error());
    return {};
}

}  // namespace print
