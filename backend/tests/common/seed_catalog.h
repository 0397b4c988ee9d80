// A small real catalogue file for the tests of seeding and start-up: the schema, a
// catalogue version and one brand, so a test can tell which file was copied.
#pragma once

#include "catalog/catalog.h"
#include "common/assert_ok.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

inline void make_seed_catalog(const std::filesystem::path& path, std::int64_t version, const std::string& brand) {
    std::filesystem::create_directories(path.parent_path());
    auto db = catalog::open_catalog_db(path);
    ASSERT_OK(db);
    ASSERT_OK(catalog::ensure_schema(*db));
    ASSERT_OK(catalog::write_db_version(*db, version));
    auto insert = db->prepare("INSERT INTO brands(name) VALUES (?1)");
    ASSERT_OK(insert);
    (*insert)->bind(1, std::string_view(brand));
    ASSERT_OK((*insert)->run());
}

}  // namespace test_support
