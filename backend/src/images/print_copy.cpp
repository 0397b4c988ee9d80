/*
 * Gives the printer a path to a plain photograph. resolve_print_image confines the requested path
 * to the images folder, falls back to the same name with .cimg added, returns plain files as they
 * are and decrypts encrypted ones into a cache file named by print_cache_name, reusing that file
 * while it is no older than its source; write_copy replaces the cache file in one step.
 */
#include "images/print_copy.h"

#include "images/cimg.h"
#include "images/image_key.h"
#include "platform/file_io.h"
#include "util/text.h"

#include <system_error>

namespace images {
namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string_view text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch == from) out += to;
        else out += ch;
    }
    return out;
}

// A reader never sees a half-written copy; the cache is rebuilt from its sources,
// so the copy is not flushed, and only this user may read the decrypted image.
util::Status write_copy(const fs::path& copy, std::span<const std::uint8_t> bytes) {
    platform::file_io::ReplaceOptions options;
    options.create_mode = 0600;
    const platform::file_io::FillFd fill = [&](int fd) { return platform::file_io::write_all(fd, bytes); };
    if (auto failed = platform::file_io::replace_file(copy, options, fill))
        return util::make_error(io_error_text(failed));
    return {};
}

}  // namespace

// Example: a source images/marca/foto 1.png.cimg becomes "marca__foto 1.png", folder separators
// turned into "__", ":" into "_" and the last .cimg dropped; a source outside the images folder
// keeps its whole path in the name.
std::string print_cache_name(const fs::path& source, const fs::path& images_dir) {
    fs::path relative = source;
    if (is_within(source, images_dir)) relative = source.lexically_relative(images_dir);
    auto name = catalog::path_text(relative);
    name = replace_all(name, '\\', "__");
    name = replace_all(name, '/', "__");
    name = replace_all(name, ':', "_");
    if (util::text::ends_with_ascii_ci(name, ".cimg")) name.resize(name.size() - 5);
    if (util::text::is_blank(name)) return "print-image.png";
    return name;
}

util::Result<fs::path> resolve_print_image(const catalog::AppPaths& paths, const KeySource& key,
                                           std::string_view image_path) {
    UTIL_ASSIGN_OR_RETURN(auto resolved,
                          ensure_inside_images_dir(image_candidate(image_path, paths.images_dir), paths.images_dir));

    std::error_code ec;
    fs::path used;
    // The .cimg fallback is tried only for a path that is valid UTF-8 and does not already end in
    // .cimg, so "a.png" can resolve to "a.png.cimg".
    if (fs::exists(resolved, ec)) {
        used = resolved;
    } else if (util::text::is_valid_utf8(resolved.native()) &&
               !util::text::ends_with_ascii_ci(resolved.native(), ".cimg") &&
               fs::exists(fs::path(resolved.native() + ".cimg"), ec)) {
        used = fs::path(resolved.native() + ".cimg");
    } else {
        return util::make_error("Falha ao ler imagem (não encontrada): " + catalog::path_text(resolved));
    }
    if (util::text::ascii_lower(util::text::extension_of(used.filename().native())) != "cimg") return used;

    auto images_dir = fs::canonical(paths.images_dir, ec);
    if (ec) return util::make_error(io_error_text(ec));
    std::span<const fs::path> folders(&images_dir, 1);
    // The encrypted file is read only when it lies inside the canonical images folder.
    auto read = read_contained(used, folders);
    if (read.outcome == ContainedRead::Outcome::outside) return util::make_error(kOutsideText);
    if (read.outcome != ContainedRead::Outcome::ok) return util::make_error(io_error_text(read.error));

    auto cache_dir = paths.data_dir / kPrintCacheFolder;
    fs::create_directories(cache_dir, ec);
    if (ec) return util::make_error(io_error_text(ec));
    cache_dir = fs::canonical(cache_dir, ec);
    if (ec) return util::make_error(io_error_text(ec));
    auto copy = cache_dir / print_cache_name(used, images_dir);

    std::error_code source_ec, copy_ec;
    auto source_time = fs::last_write_time(used, source_ec);
    auto copy_time = fs::last_write_time(copy, copy_ec);
    auto copy_size = copy_ec ? 0 : fs::file_size(copy, copy_ec);
    // A copy is reused only when both times are readable, it is not empty and it is at least as
    // new as the source; any failure here leads to a fresh decrypt.
    if (!source_ec && !copy_ec && copy_size != 0 && copy_time >= source_time) return copy;

    // The key is asked for only here, when a decrypt is needed.
    UTIL_ASSIGN_OR_RETURN(auto plain, decrypt_image(std::move(read.bytes), key(), catalog::path_text(used)));
    UTIL_TRY(write_copy(copy, plain));
    return copy;
}

util::Result<fs::path> resolve_print_image(const platform::ShellHandle& app, std::string_view image_path) {
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    auto data_dir = paths.data_dir;
    return resolve_print_image(
        paths, [&] { return load_image_key(app, data_dir); }, image_path);
}

}  // namespace images
