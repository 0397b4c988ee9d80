/*
 * Tests images::image_name_keys and leading_digits, which derive lookup keys from a file stem, and
 * images::rebuild_images_table and index_images_into, which link file names to products through an
 * images table. products_db builds an in-memory SQLite catalogue holding only those two tables.
 * image_rows reads the links back in a fixed order for comparison. rebuild_images_table drops rows
 * that were already present, while index_images_into walks a folder tree and keeps them.
 */
#include "images/image_index.h"

#include "common/assert_ok.h"
#include "fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using Keys = std::vector<std::string>;

TEST(ImageNameKeys, DerivesSortedKeys) {
    struct Case {
        const char* name;
        Keys expected;
    };
    // The stem is trimmed and its ASCII letters are upper-cased. Keys are each prefix ending
    // before a space, underscore or hyphen, the whole name, and the name with only ASCII letters
    // and digits kept. They are sorted in byte order with duplicates removed, and an empty prefix
    // is skipped, as in "_123".
    const Case cases[] = {
        {"123-45", {"123", "123-45", "12345"}},
        {"7891-A", {"7891", "7891-A", "7891A"}},
        {"abc 12_x-y", {"ABC", "ABC 12", "ABC 12_X", "ABC 12_X-Y", "ABC12XY"}},
        {"_123", {"123", "_123"}},
        {"ABC.123", {"ABC.123", "ABC123"}},
        {"  abc\t", {"ABC"}},
        {"\xC2\xA0"
         "ção",
         {"O", "çãO"}},  // NBSP trimmed, only ASCII letters upper-cased
        {"   ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(images::image_name_keys(c.name), c.expected) << c.name;
    // Returns the run of digits at the start of the text, which is empty when the first character
    // is not a digit.
    EXPECT_EQ(images::leading_digits("12ab3"), "12");
    EXPECT_EQ(images::leading_digits("a12"), "");
}

// A catalogue with just the two tables the linking touches.
util::sql::Connection products_db(std::initializer_list<std::pair<int, const char*>> products) {
    auto db = util::sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, -1);
    EXPECT_OK(db);
    EXPECT_OK(
        db->exec("CREATE TABLE products(id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE);"
                 "CREATE TABLE images(id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL,"
                 " filename TEXT NOT NULL, UNIQUE(product_id, filename));"));
    for (auto [id, code] : products) {
        auto stmt = db->prepare("INSERT INTO products(id, code) VALUES(?1, ?2)");
        EXPECT_OK((*stmt)->bind(1, std::int64_t{id}).bind(2, std::string_view(code)).run());
    }
    // Moves the open connection out of its Result so the caller owns it.
    return std::move(db).value();
}

std::vector<std::pair<std::int64_t, std::string>> image_rows(util::sql::Connection& db) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    auto stmt = db.prepare("SELECT product_id, filename FROM images ORDER BY product_id, filename");
    while (*(*stmt)->step()) rows.emplace_back((*stmt)->column_int64(0), (*stmt)->column_text(1));
    return rows;
}

TEST(RebuildImagesTable, ReplacesLinksAndCutsStemAtFirstDot) {
    auto db = products_db({{1, "123"}, {2, "12345"}, {3, "ABC"}});
    ASSERT_OK(db.exec("INSERT INTO images(product_id, filename) VALUES(9, 'old.jpg')"));

    // The backslash and slash spellings of a/123.jpg both count as inserted but end up as one row.
    // 123-45.png links only to product 1, even though its key 12345 names product 2. ABC.123.jpg
    // is matched by its stem cut at the first dot, while nothing.png and "dir/" are scanned
    // without a match.
    auto result = images::rebuild_images_table(
        db, {"a\\123.jpg", "a/123.jpg", "123-45.png", "ABC.123.jpg", "nothing.png", "dir/"});
    ASSERT_OK(result);
    EXPECT_EQ(result->scanned, 6u);
    EXPECT_EQ(result->matched, 4u);
    EXPECT_EQ(result->inserted, 4u);
    using Rows = std::vector<std::pair<std::int64_t, std::string>>;
    EXPECT_EQ(image_rows(db), (Rows{{1, "123-45.png"}, {1, "a/123.jpg"}, {3, "ABC.123.jpg"}}));

    // An empty list still succeeds and clears every row.
    auto empty = images::rebuild_images_table(db, {});
    ASSERT_OK(empty);
    EXPECT_EQ(empty->scanned + empty->matched + empty->inserted, 0u);
    EXPECT_TRUE(image_rows(db).empty());
}

TEST(RebuildImagesTable, FailedLinkCountsMatchedNotInserted) {
    auto db = products_db({{1, "123"}});
    // The trigger aborts every insert. The failed link counts as matched but not inserted, and the
    // rebuild as a whole still succeeds.
    ASSERT_OK(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON images BEGIN SELECT RAISE(ABORT, 'no'); END"));
    auto result = images::rebuild_images_table(db, {"123.jpg"});
    ASSERT_OK(result);
    EXPECT_EQ(result->matched, 1u);
    EXPECT_EQ(result->inserted, 0u);
}

TEST(RebuildImagesTable, DatabaseErrorsAreReturned) {
    auto db = products_db({});
    // With the images table gone, SQLite's error text is returned, and autocommit being back on
    // shows the transaction was rolled back.
    ASSERT_OK(db.exec("DROP TABLE images"));
    auto result = images::rebuild_images_table(db, {"1.jpg"});
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("no such table"), std::string::npos);
    EXPECT_NE(sqlite3_get_autocommit(db.handle()), 0);  // rolled back
}

class IndexImagesTest : public images_test::IsolatedEnv {};

TEST_F(IndexImagesTest, WalksTheTreeAndKeepsExistingRows) {
    namespace fs = std::filesystem;
    auto tree = root / "photos";
    // A stem that is not valid UTF-8 is scanned with no keys.
    for (const char* file : {"1.jpg", "2.GIF", "3.txt", "x/4.PNG", "ABC.123.jpg", "x/y/none.webp", "\xff.jpg"})
        images_test::write_file(tree / file, "x");
    images_test::write_file(root / "elsewhere/5.png", "x");
    fs::create_symlink(root / "elsewhere", tree / "linked");       // not entered
    fs::create_symlink(root / "elsewhere/5.png", tree / "5.png");  // not counted
    auto db = products_db({{1, "1"}, {4, "4"}, {5, "5"}, {6, "ABC"}});
    ASSERT_OK(db.exec("INSERT INTO images(product_id, filename) VALUES(9, 'kept.jpg')"));

    // Running twice gives the same counts and no duplicate rows. The five scanned are the .jpg,
    // .PNG and .webp files; .GIF and .txt are skipped. Only 1.jpg and x/4.PNG are linked, stored
    // relative to the tree with a forward slash. ABC.123.jpg is not linked to ABC here.
    for (int run = 0; run < 2; ++run) {
        auto result = images::index_images_into(db, tree);
        ASSERT_OK(result);
        EXPECT_EQ(result->scanned, 5u);
        EXPECT_EQ(result->matched, 2u);
        EXPECT_EQ(result->inserted, 2u);
    }
    using Rows = std::vector<std::pair<std::int64_t, std::string>>;
    EXPECT_EQ(image_rows(db), (Rows{{1, "1.jpg"}, {4, "x/4.PNG"}, {9, "kept.jpg"}}));

    // A missing root gives zero counts, not an error.
    auto missing = images::index_images_into(db, root / "no-such-folder");
    ASSERT_OK(missing);
    EXPECT_EQ(missing->scanned + missing->matched + missing->inserted, 0u);
}

}  // namespace
