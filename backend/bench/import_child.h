// One import in a process of its own, the subject of the import benchmarks: each
// runs its own program again with --import WORKBOOK DB, so that the peak resident
// set it measures is the import's alone.
#pragma once

#include "importer/importer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace bench_import {

// Imports `workbook` into a new catalogue at `db`; prints the counts, or the refusal
// on standard error and fails.
inline int import_once(const char* workbook, const char* db) {
    std::error_code ec;
    std::filesystem::remove(db, ec);
    auto result = importer::import_workbook(workbook, db);
    if (!result) {
        std::fprintf(stderr, "refused: %s\n", result.error().c_str());
        return 1;
    }
    std::printf("%llu rows, %llu products\n", static_cast<unsigned long long>(result->processed_rows),
                static_cast<unsigned long long>(result->upserted_products));
    return 0;
}

}  // namespace bench_import
