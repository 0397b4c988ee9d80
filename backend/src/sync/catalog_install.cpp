#include "sync/catalog_install.h"

#include "catalog/catalog.h"
#include "images/images.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "sync/file_download.h"
#include "util/config.h"
#include "util/rows.h"
#include "util/sqlite.h"
#include "util/text.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace catalog_sync {
namespace {

constexpr std::uintmax_t kMinimumSize = 4096;
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

void remove_sidecars(const std::filesystem::path& db) { (void)util::sql::remove_side_files(db); }

// Folds the old file's write-ahead log into it, so nothing committed lives only in
// a log that the replacement removes.
void checkpoint_existing(const std::filesystem::path& db_path) {
    std::error_code ec;
    if (!std::filesystem::exists(db_path, ec)) return;
    auto db = util::sql::Connection::open(db_path, SQLITE_OPEN_READWRITE, util::config::kCatalogBusyTimeoutMs);
    if (!db) return;
    (void)db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db->close();
}

void flush_file(const std::filesystem::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// Puts the installed catalog.db and its name on disk: without the folder a power loss
// could bring back the old file. It runs once the new file is in place, where a failure
// changes nothing a caller could mend (the old file is gone, the new one is whole), so
// none is reported.
void flush_installed(const std::filesystem::path& db_path, bool file_too) {
    if (file_too) flush_file(db_path);
    (void)platform::file_io::flush_folder(db_path.parent_path());
}

}  // namespace

util::Status validate_catalog_db(const std::filesystem::path& path) {
    // Size and header first, from the file itself, so a truncated or foreign file is
    // refused without SQLite and without holding the whole file in memory.
    platform::file_io::FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return util::make_error(platform::os_error_text(errno));
    char header[16];
    const std::size_t got = std::fread(header, 1, sizeof header, file.get());
    const bool read_failed = std::ferror(file.get());
    const int read_errno = errno;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    file.reset();
    if (read_failed) return util::make_error(platform::os_error_text(read_errno));
    if (ec) return util::make_error(platform::os_error_text(ec.value()));
    if (size < kMinimumSize)
        return util::make_error("catalog.db invalido: arquivo muito pequeno (" + std::to_string(size) + " bytes)");
    if (got < kSqliteHeader.size() || std::string_view(header, got) != kSqliteHeader)
        return util::make_error("catalog.db invalido: cabecalho SQLite ausente");

    UTIL_ASSIGN_OR_RETURN(
        auto db, util::sql::Connection::open(path, SQLITE_OPEN_READONLY, util::config::kCandidateBusyTimeoutMs));
    std::string verdict;
    {
        util::sql::Prepared check(db, "PRAGMA quick_check");
        if (!check) return check.take_error();
        UTIL_ASSIGN_OR_RETURN(auto row, check->step());
        if (row) verdict = check->column_text(0);
    }
    if (!util::text::equals_ascii_ci(verdict, "ok"))
        return util::make_error("catalog.db invalido: PRAGMA quick_check retornou " + verdict);
    UTIL_ASSIGN_OR_RETURN(auto count, util::rows::single_integer(db, "SELECT COUNT(1) FROM products"));
    if (count <= 0) return util::make_error("catalog.db invalido: tabela products sem registros");
    return {};
}

util::Status write_local_records(const std::filesystem::path& path, const LocalRecords& records) {
    // The file leaves the write-ahead log for the rollback journal first, so that once the
    // connection is closed every change is in the file itself and nothing lives in a log
    // that a rename would leave behind.
    {
        UTIL_ASSIGN_OR_RETURN(
            auto db, util::sql::Connection::open(path, SQLITE_OPEN_READWRITE, util::config::kCatalogBusyTimeoutMs));
        {
            util::sql::Prepared leave_log(db, "PRAGMA journal_mode=DELETE");
            if (!leave_log) return leave_log.take_error();
            UTIL_ASSIGN_OR_RETURN(bool row, leave_log->step());
            const std::string mode = row ? leave_log->column_text(0) : std::string();
            if (!util::text::equals_ascii_ci(mode, "delete"))
                return util::make_error("catalog.db: journal_mode " + mode);
        }
        UTIL_TRY(db.exec("PRAGMA synchronous=FULL"));
        UTIL_TRY(catalog::ensure_image_cache_table(db));
        UTIL_ASSIGN_OR_RETURN(auto transaction, util::sql::Transaction::begin(db, "BEGIN IMMEDIATE"));
        UTIL_TRY(catalog::replace_image_cache(db, records.image_cache));
        // A catalogue without the meta table gets it, with its version, from the schema routine.
        UTIL_ASSIGN_OR_RETURN(bool meta, util::sql::has_table(db, "meta"));
        if (meta) {
            UTIL_TRY(catalog::write_manifest_hash(db, std::nullopt));
            const auto version = catalog::read_db_version(db);
            if (!version || *version < records.version) UTIL_TRY(catalog::write_db_version(db, records.version));
        }
        UTIL_TRY(transaction.commit());
        db.close();
    }
    flush_file(path);
    return {};
}

std::filesystem::path download_temp_path(const std::filesystem::path& db_path) {
    auto temp = db_path;
    temp.replace_extension("download.tmp");
    return temp;
}

util::Status install_catalog_db(const lib::http::Client& client, const ManifestDb& db,
                                const std::filesystem::path& db_path, const LocalRecords& records,
                                const CatalogHold& /*held*/) {
    const auto temp = download_temp_path(db_path);
    std::error_code ec;
    if (std::filesystem::exists(temp, ec)) std::filesystem::remove(temp, ec);
    remove_sidecars(temp);
    UTIL_ASSIGN_OR_RETURN(auto actual, download_to_file(client, db.url, temp, {.flush = true}));

    const std::string expected = db.sha256 ? std::string(util::text::trim(*db.sha256)) : std::string();
    if (!expected.empty()) {
        if (!util::text::equals_ascii_ci(expected, actual)) {
            std::filesystem::remove(temp, ec);
            return util::make_error("sha256 inválido para " + catalog::path_text(db_path) + ": esperado " + expected +
                                    ", obtido " + actual);
        }
    }
    auto valid = validate_catalog_db(temp);
    // The read-only check may leave log files beside the download; they belong to nobody.
    remove_sidecars(temp);
    UTIL_TRY(valid);

    // A checked download that cannot be put in place is of no further use, and it
    // holds as much room as a catalogue: it goes, so that the next run starts clean.
    const auto abandon = [&](util::Status failed) {
        std::filesystem::remove(temp, ec);
        return failed;
    };
    if (auto written = write_local_records(temp, records); !written) {
        remove_sidecars(temp);
        return abandon(std::move(written));
    }
    if (auto failed = platform::file_io::create_parent_folders(db_path))
        return abandon(util::make_error(platform::os_error_text(failed.value())));
    checkpoint_existing(db_path);
    if (catalog::move_db_into_place(temp, db_path)) {
        flush_installed(db_path, false);  // the download itself was flushed as it was committed
        return {};
    }
    if (auto copied = catalog::copy_db_into_place(temp, db_path); !copied) return abandon(std::move(copied));
    flush_installed(db_path, true);  // the copy was not flushed on its way in
    if (!std::filesystem::remove(temp, ec) && ec) return util::make_error(platform::os_error_text(ec.value()));
    return {};
}

void remove_launch_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        if (!it->is_directory(entry_ec) || entry_ec) continue;
        const std::string name = it->path().filename().string();
        if (!images::is_launch_folder_name(name)) continue;
        std::filesystem::remove_all(it->path(), entry_ec);
    }
}

}  // namespace catalog_sync
