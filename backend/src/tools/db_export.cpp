#include "tools/db_export.h"

#include "catalog/catalog.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "util/sqlite.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tools {

namespace fs = std::filesystem;

void to_json(nlohmann::ordered_json& out, const DbExportResult& result) {
    out = nlohmann::ordered_json::object();
    out["ok"] = result.ok;
    out["output"] = result.output;
}

namespace {

std::string removal_failure(int code) { return "Falha ao remover destino existente: " + platform::errno_text(code); }

// Whether the destination is the live catalogue or one of its companion files.
bool is_live_catalogue(const fs::path& dest, const fs::path& db_path) {
    std::error_code ec;
    if (fs::equivalent(dest, db_path, ec)) return true;
    for (const auto& file : util::sql::side_files(db_path))
        if (fs::equivalent(dest, file, ec)) return true;
    return false;
}

// The file name as SQLite is to take it: with URI names on, a relative name that
// begins with "file:" would be read as a URI, so relative names get a "./".
std::string sqlite_file_name(const fs::path& path) {
    if (path.is_absolute()) return path.native();
    return "./" + path.native();
}

// The database library names the file it failed on; that is the temporary copy,
// which the publisher never gave, so the message names the destination instead.
std::string naming_destination(std::string message, const std::string& temp_name, const std::string& dest_path) {
    for (auto at = message.find(temp_name); at != std::string::npos;
         at = message.find(temp_name, at + dest_path.size()))
        message.replace(at, temp_name.size(), dest_path);
    return message;
}

}  // namespace

util::Result<DbExportResult> export_db_to(const platform::ShellHandle& app, const std::string& dest_path) {
    if (dest_path.empty()) return util::make_error("O destino não pode ser vazio");
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    const fs::path dest(dest_path);

    // The copy is written beside the destination and renamed over it only when it
    // is complete, so a failed export keeps what was there.
    struct stat info {};
    if (::stat(dest.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return util::make_error(removal_failure(EISDIR));
        if (is_live_catalogue(dest, paths.db_path))
            return util::make_error("O destino não pode ser o próprio catalog.db");
    }

    UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(paths.db_path));
    // The database library writes the copy itself and flushes it; its folder is ours to flush.
    std::string temp_name;
    util::Status copied;
    const platform::file_io::FillPath vacuum_into = [&](const fs::path& temp) {
        temp_name = sqlite_file_name(temp);
        auto vacuum = db.prepare("VACUUM INTO ?1");
        copied = vacuum ? util::Status{} : util::Status(util::make_error(vacuum.error()));
        if (copied) copied = (*vacuum)->bind(1, std::string_view(temp_name)).run();
        db.close();
        if (copied) return std::error_code();
        util::sql::remove_side_files(temp);
        return std::make_error_code(std::errc::operation_canceled);
    };
    const auto failed = platform::file_io::replace_file_made(dest, {}, vacuum_into);
    if (!copied)
        return util::make_error("Falha no VACUUM INTO: " + naming_destination(copied.error(), temp_name, dest_path));
    if (failed) return util::make_error(removal_failure(failed.value()));
    // The rename itself is only kept after a power loss once the folder is flushed.
    if (auto unflushed = platform::file_io::flush_folder(dest.parent_path()))
        return util::make_error(removal_failure(unflushed.value()));
    return DbExportResult{true, dest_path};
}

}  // namespace tools
