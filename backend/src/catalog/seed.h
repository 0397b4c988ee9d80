// Seeding a missing catalog.db from a shipped copy, and putting a whole
// database file in place of catalog.db safely.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace catalog {

// Work on the copy of a seed before it takes the place of catalog.db; a failure stops
// the seeding.
using PrepareSeed = std::function<util::Status(const std::filesystem::path& copy)>;

// Copies the first seed found (resource folder, its data/ folder, the project
// folder's data/) onto db_path, after `prepare` (when given) has worked on the copy;
// the seed's path, or none when no seed exists.
util::Result<std::optional<std::filesystem::path>> seed_catalog_db(const platform::ShellHandle& app,
                                                                   const std::filesystem::path& db_path,
                                                                   const PrepareSeed& prepare = {});

// Installs `staged` (a complete database file, normally beside `target`) as
// `target`: the target's stale -wal, -shm and -journal files are removed first,
// so that a log left by another database is never replayed into this one, then
// the file is renamed into place. `staged` is gone on success.
util::Status move_db_into_place(const std::filesystem::path& staged, const std::filesystem::path& target);

// Copies `source` into a temporary file beside `target`, lets `prepare` (when given)
// work on it, then installs it as move_db_into_place does; the temporary file is
// removed on failure.
util::Status copy_db_into_place(const std::filesystem::path& source, const std::filesystem::path& target,
                                const PrepareSeed& prepare = {});

}  // namespace catalog
