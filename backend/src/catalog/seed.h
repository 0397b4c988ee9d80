// Seeding a missing catalog.db from a shipped copy, and putting a whole
// database file in place of catalog.db safely.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"

#include <filesystem>
#include <optional>

namespace catalog {

// Copies the first seed found (resource folder, its data/ folder, the project
// folder's data/) onto db_path; the seed's path, or none when no seed exists.
util::Result<std::optional<std::filesystem::path>> seed_catalog_db(const platform::ShellHandle& app,
                                                                   const std::filesystem::path& db_path);

// Installs `staged` (a complete database file, normally beside `target`) as
// `target`: the target's stale -wal, -shm and -journal files are removed first,
// so that a log left by another database is never replayed into this one, then
// the file is renamed into place. `staged` is gone on success.
util::Status move_db_into_place(const std::filesystem::path& staged, const std::filesystem::path& target);

// Copies `source` into a temporary file beside `target`, then installs it as
// move_db_into_place does; the temporary file is removed on failure.
util::Status copy_db_into_place(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace catalog
