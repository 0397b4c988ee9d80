/*
 * Turns a photograph path sent by the page into a "data:" URL, keeping every read inside the
 * images folder or the print cache. Containment is checked twice. ensure_inside_folders first
 * checks the canonical form of the requested name. read_contained then checks the path the kernel
 * reports for the descriptor it actually opened, so a name that is swapped for a link after the
 * first check is still refused. read_image_data_url sets the order: build the folder list,
 * resolve, read, retry with a ".cimg" suffix, decrypt, detect the media type, then encode. The
 * KeySource is called only after a file has been read.
 */
#include "images/call_img.h"

#include "images/cimg.h"
#include "images/photo_kinds.h"
#include "platform/diagnostic_line.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "util/base64.h"
#include "util/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace images {
namespace {

namespace fs = std::filesystem;

using platform::UniqueFd;

// The path the kernel has for an open descriptor.
std::optional<fs::path> opened_path(int fd) {
    std::error_code ec;
    // On Linux, /proc/self/fd/N is a link to the file behind descriptor N. Any failure gives
    // nullopt, which read_contained treats as outside every folder.
    auto real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) return std::nullopt;
    return real;
}

// Trailing separators and "." parts name no file of their own: "sub/" is "sub".
fs::path without_dot_parts(const fs::path& path) {
    fs::path out;
    // Iterating "/x/./y/" yields "/", "x", ".", "y" and "". Dropping the empty and "." parts gives
    // "/x/y", so a trailing separator no longer leaves an empty file name.
    for (const auto& part : path)
        if (!part.empty() && part != ".") out /= part;
    return out;
}

}  // namespace

std::string io_error_text(const std::error_code& error) { return error.message(); }

fs::path image_candidate(std::string_view path_or_rel, const fs::path& images_dir) {
    fs::path given{std::string(path_or_rel)};
    // Absolute paths keep their separators untouched; only relative ones get backslashes turned
    // into "/", so "sub\a.jpg" becomes images_dir/"sub/a.jpg".
    if (given.is_absolute()) return given;
    std::string relative(path_or_rel);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return images_dir / relative;
}

bool is_within(const fs::path& path, const fs::path& folder) {
    // Empty parts are dropped so "/img/" and "/img" compare equal. Comparing whole components
    // means "/img2/a" is not inside "/img", since "img2" differs from "img".
    auto significant = [](const fs::path& p) {
        std::vector<fs::path> parts;
        for (const auto& part : p)
            if (!part.empty()) parts.push_back(part);
        return parts;
    };
    auto inner = significant(path);
    auto outer = significant(folder);
    // An equal path counts as inside, because the sizes may match.
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

util::Result<fs::path> ensure_inside_folders(const fs::path& candidate, std::span<const fs::path> canonical_folders) {
    std::error_code ec;
    fs::path resolved;
    // An existing candidate is fully canonicalized, which resolves links and "..". The containment
    // test therefore sees the real target.
    if (fs::exists(candidate, ec)) {
        resolved = fs::canonical(candidate, ec);
        if (ec) return util::make_error(io_error_text(ec));
    } else if (auto trimmed = without_dot_parts(candidate); trimmed.has_relative_path()) {
        auto parent = trimmed.parent_path();
        // A missing file is placed under its canonical parent, and that parent must exist. A
        // one-part relative name has no parent and is resolved against the current directory.
        resolved = fs::canonical(parent.empty() ? fs::path(".") : parent, ec);
        if (ec) return util::make_error(io_error_text(ec));
        auto name = trimmed.filename();
        // A final ".." is not appended, so the result stays the canonical parent rather than
        // climbing out afterwards.
        if (!name.empty() && name != "." && name != "..") resolved /= name;
    } else {
        resolved = candidate;
    }
    for (const auto& folder : canonical_folders)
        if (is_within(resolved, folder)) return resolved;
    return util::make_error(kOutsideText);
}

util::Result<fs::path> ensure_inside_images_dir(const fs::path& candidate, const fs::path& images_dir) {
    std::error_code ec;
    auto folder = fs::canonical(images_dir, ec);
    if (ec) return util::make_error(io_error_text(ec));
    // The one canonical folder is passed as a span of length one over the local variable.
    return ensure_inside_folders(candidate, std::span<const fs::path>(&folder, 1));
}

ContainedRead read_contained(const fs::path& file, std::span<const fs::path> canonical_folders) {
    ContainedRead result;
    // O_NONBLOCK keeps a FIFO from stalling the open; only regular files are read.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        result.error = platform::last_os_error();
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.error = platform::last_os_error();
        return result;
    }
    // Directories report is_a_directory. FIFOs, devices and other non-regular files report
    // invalid_argument. Either way the outcome stays unreadable.
    if (!S_ISREG(st.st_mode)) {
        result.error =
            std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
        return result;
    }
    // Containment is tested on what was really opened, after the kernel followed any links, not on
    // the requested name.
    auto real = opened_path(fd.get());
    bool inside = real && std::any_of(canonical_folders.begin(), canonical_folders.end(),
                                      [&](const fs::path& folder) { return is_within(*real, folder); });
    if (!inside) {
        result.outcome = ContainedRead::Outcome::outside;
        return result;
    }
    // st_size is only a capacity hint; read_all reads until end of file.
    result.bytes.reserve(static_cast<std::size_t>(st.st_size));
    if (auto failed = platform::file_io::read_all(fd.get(), result.bytes)) {
        result.error = failed;
        // After a failed read no partial bytes are returned, and the outcome stays unreadable.
        result.bytes.clear();
        return result;
    }
    result.outcome = ContainedRead::Outcome::ok;
    return result;
}

std::string media_type_for(std::span<const std::uint8_t> bytes, const fs::path& used_path) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A content signature counts only when it is one of the photo kinds; any other signature falls
    // through to the extension test.
    if (auto signed_as = signature_media_type(text))
        for (const auto& kind : kPhotoMediaTypes)
            if (*signed_as == kind.media_type) return std::string(*signed_as);

    if (auto extension = photo_extension(used_path.filename().native()))
        for (const auto& kind : kPhotoMediaTypes)
            if (*extension == kind.extension) return std::string(kind.media_type);
    return "application/octet-stream";
}

util::Result<std::string> read_image_data_url(const catalog::AppPaths& paths, const KeySource& key,
                                              std::string_view path_or_rel) {
    std::error_code ec;
    std::vector<fs::path> folders;
    // The images folder must resolve, or the whole call fails. The print cache is added only when
    // it exists.
    folders.push_back(fs::canonical(paths.images_dir, ec));
    if (ec) return util::make_error(io_error_text(ec));
    // Decrypted copies for printing are read from the print cache too.
    if (auto cache = fs::canonical(paths.data_dir / kPrintCacheFolder, ec); !ec) folders.push_back(std::move(cache));

    UTIL_ASSIGN_OR_RETURN(auto resolved,
                          ensure_inside_folders(image_candidate(path_or_rel, paths.images_dir), folders));
    auto resolved_text = catalog::path_text(resolved);

    fs::path used = resolved;
    auto read = read_contained(used, folders);
    // The retry happens only for an unreadable file, not for one outside the folders, and only
    // when the name is valid UTF-8 without a ".cimg" ending. For example, a missing "a.jpg" is
    // tried again as "a.jpg.cimg".
    if (read.outcome == ContainedRead::Outcome::unreadable && util::text::is_valid_utf8(resolved.native()) &&
        !util::text::ends_with_ascii_ci(resolved.native(), ".cimg")) {
        used = fs::path(resolved.native() + ".cimg");
        read = read_contained(used, folders);
    }
    // Either read may report outside, and that is answered with the same containment error as the
    // path check.
    if (read.outcome == ContainedRead::Outcome::outside) return util::make_error(kOutsideText);
    if (read.outcome != ContainedRead::Outcome::ok) {
        platform::write_diagnostic_line("read_image_base64: arquivo não encontrado " + resolved_text);
        return util::make_error("Falha ao ler imagem (não encontrada): " + resolved_text);
    }

    // The key is fetched here, after a successful read. decrypt_image returns files without the
    // encrypted header unchanged, so those never need a key.
    UTIL_ASSIGN_OR_RETURN(auto plain, decrypt_image(std::move(read.bytes), key(), catalog::path_text(used)));
    // Written in place after its head: a photograph's text is hundreds of kilobytes.
    std::string url = "data:" + media_type_for(plain, used) + ";base64,";
    // The base64 text is appended to the URL that already holds the header, so no second large
    // string is built and copied.
    util::append_base64(url, plain);
    return url;
}

util::Result<std::string> read_image_base64(const platform::ShellHandle& app, std::string_view path_or_rel) {
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    // data_dir is copied into a local that the lambda captures by reference. That is valid because
    // the lambda only runs inside read_image_data_url.
    auto data_dir = paths.data_dir;
    return read_image_data_url(
        paths, [&] { return load_image_key(app, data_dir); }, path_or_rel);
}

}  // namespace images
