#include "sync/file_download.h"

#include "catalog/catalog.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "sync/diagnostics.h"
#include "sync/http_clients.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace catalog_sync {

bool is_known_payload(std::string_view b) {
    auto at = [&](std::size_t offset, std::string_view sig) {
        return b.size() >= offset + sig.size() && b.substr(offset, sig.size()) == sig;
    };
    using namespace std::string_view_literals;
    return at(0, "CIMG") || at(0, "SQLite format 3\0"sv) || at(0, "\x89PNG\r\n\x1a\n"sv) || at(0, "\xFF\xD8\xFF"sv) ||
           at(0, "GIF87a") || at(0, "GIF89a") || at(0, "BM") || (at(0, "RIFF") && at(8, "WEBP"));
}

util::Status write_file_creating_parent(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return util::make_error(platform::os_error_text(ec.value()));
    }
    platform::file_io::FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) return util::make_error(platform::os_error_text(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    const int write_errno = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!written) return util::make_error(platform::os_error_text(write_errno));
    if (!closed) return util::make_error(platform::os_error_text(errno));
    return {};
}

std::string encoding_note_text(const std::optional<std::string>& value) {
    if (!value) return "(ausente)";
    std::string out = "\"";
    for (unsigned char c : *value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return "(ausente)";
        if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') (out += '\\') += static_cast<char>(c);
        else out.push_back(static_cast<char>(c));
    }
    return out + "\"";
}

util::Status download_to_file(const lib::http::Client& client, std::string_view url,
                              const std::filesystem::path& destination, const std::filesystem::path* named_as) {
    auto response = client.get(url);
    if (response.ok()) return write_file_creating_parent(destination, response.value->body);
    const auto& failure = *response.failure;
    if (failure.kind != lib::http::ErrorKind::decode) return util::make_error(failure.text);

    diagnostic("download_to_file: decode HTTP falhou para " + std::string(url) + " (content-encoding=" +
               encoding_note_text(failure.head ? failure.head->header("content-encoding") : std::nullopt) +
               "); tentando modo bruto: " + failure.text);
    UTIL_ASSIGN_OR_RETURN(auto raw_client, make_client(ContentCoding::identity));
    auto raw = raw_client->get(url);
    if (!raw.ok()) return util::make_error(raw.failure->text);
    if (!is_known_payload(raw.value->body))
        return util::make_error("fallback bruto retornou payload inesperado para " +
                                catalog::path_text(named_as ? *named_as : destination));
    return write_file_creating_parent(destination, raw.value->body);
}

}  // namespace catalog_sync
