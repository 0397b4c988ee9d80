/*
 * Checks the catalogue's list and detail commands as the page calls them through the command
 * table. Each test starts from a fresh data folder whose catalog.db already has the schema, fills
 * tables with raw SQL, and compares the compact JSON of each reply or its error text. Some lists
 * skip rows that cannot be read as text or are blank once trimmed, while others fail on the first
 * such row. The group list follows product changes from call to call, and still answers from the
 * products when the per-brand group table cannot be rebuilt.
 */
#include "catalog/lists.h"

#include "catalog/details.h"
#include "catalog/groups.h"
#include "catalog/schema.h"
#include "common/assert_ok.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace catalog_test {
namespace {

using nlohmann::json;

// SetUp opens its own connection only to create the schema; it is closed when SetUp returns, and
// each command then reaches the same file through the handle's data folder.
class ListsTest : public CatalogTest {
public:
    void SetUp() override {
        CatalogTest::SetUp();
        auto db = open_db();
        // A fatal failure here stops the test before its body runs, so no body works on a database
        // without tables.
        ASSERT_OK(catalog::ensure_schema(db));
    }

    // The compact JSON answer of a command, or "error: <text>".
    std::string answer(const std::string& name, json payload = json::object()) const {
        auto reply = call(name, std::move(payload));
        // dump() with no indent gives the compact form, so every expected text is written without
        // spaces between tokens.
        return reply.ok ? reply.value.dump() : "error: " + reply.error_text();
    }
};

// Each command is called with the default empty object, so a command whose arguments are all
// optional, such as the make filter, must accept that payload.
TEST_F(ListsTest, EmptyTablesGiveEmptyLists) {
    for (const char* name : {"get_brands_cmd", "get_makes_cmd", "get_vehicles_cmd", "get_vehicles_by_make_cmd",
                             "get_vehicles_filtered_cmd", "get_types_cmd", "get_groups_cmd"})
        EXPECT_EQ(answer(name), "[]") << name;
    // On empty tables the stats command gives an object with both counts at zero rather than an
    // empty list.
    EXPECT_EQ(answer("get_groups_stats_cmd"), R"({"products_with_group":0,"distinct_groups":0})");
}

TEST_F(ListsTest, LenientListsSkipUnreadableAndBlankRows) {
    auto db = open_db();
    exec(db,
         "INSERT INTO makes(name) VALUES ('FIAT'), (' VW '), ('   '), (X'ff'), (CAST(X'ff' AS TEXT)), "
         "(char(160) || 'AUDAZ' || char(12288))");
    // Names are trimmed, including the Unicode spaces char(160) and char(12288), and the blank
    // row, the blob and the cast text that cannot be read are dropped instead of failing the list.
    // The order follows the stored, untrimmed names: the leading space of ' VW ' sorts before
    // 'FIAT', and the non-ASCII first character of the last name sorts after both.
    EXPECT_EQ(answer("get_makes_cmd"), R"(["VW","FIAT","AUDAZ"])");

    exec(db, "INSERT INTO brands(id, name) VALUES (1, 'ACME'), (2, 'ZETA')");
    exec(db,
         "INSERT INTO products(brand_id, code, description) VALUES (1, 'a', 'BOMBA D AGUA'), "
         "(1, 'b', 'bomba de oleo'), (1, 'c', 'FILTRO'), (1, 'd', ' JUNTA X'), (1, 'e', 'ANEL' || char(9) || 'X Y')");
    // A type is the first space-separated word of the description, upper-cased and listed once:
    // both BOMBA rows give one BOMBA. A tab is no separator, so 'ANEL\tX Y' gives "ANEL\tX", and '
    // JUNTA X' gives an empty first word, which is dropped.
    EXPECT_EQ(answer("get_types_cmd"), R"(["ANEL\tX","BOMBA","FILTRO"])");
    EXPECT_EQ(answer("get_types_cmd", {{"brandId", 1}}), R"(["ANEL\tX","BOMBA","FILTRO"])");
    // Brand 2 has no products, so its type list is empty.
    EXPECT_EQ(answer("get_types_cmd", {{"brandId", 2}}), "[]");
}

TEST_F(ListsTest, StrictListsFailOnTheFirstUnreadableRow) {
    auto db = open_db();
    exec(db, "INSERT INTO brands(id, name) VALUES (2, 'ZETA'), (1, 'ACME')");
    // Brands come back ordered by name, not by id or insertion order.
    EXPECT_EQ(answer("get_brands_cmd"), R"([{"id":1,"name":"ACME"},{"id":2,"name":"ZETA"}])");
    exec(db, "INSERT INTO vehicles(id, name, make, category) VALUES (1, 'B', 'X', NULL), (2, 'A', 'X', '')");
    // Vehicles are ordered by name, and NULL and empty categories stay distinct (null against "").
    EXPECT_EQ(answer("get_vehicles_cmd"), R"([{"id":2,"name":"A","category":""},{"id":1,"name":"B","category":null}])");

    exec(db, "INSERT INTO vehicles(id, name) VALUES (3, X'41')");
    // Unlike the lenient lists, a single unreadable name fails the whole answer, and the error
    // names the column by its zero-based index.
    EXPECT_EQ(answer("get_vehicles_cmd"), "error: Invalid column type Blob at index: 1");
    EXPECT_EQ(answer("get_vehicles_by_make_cmd").substr(0, 6), "error:");
    exec(db, "UPDATE vehicles SET name = CAST(X'ff' AS TEXT) WHERE id = 3");
    EXPECT_EQ(answer("get_vehicles_cmd").substr(0, 6), "error:");
    exec(db, "INSERT INTO brands(id, name) VALUES (3, X'00')");
    EXPECT_EQ(answer("get_brands_cmd").substr(0, 6), "error:");
}

TEST_F(ListsTest, VehiclesByMake) {
    auto db = open_db();
    exec(db,
         "INSERT INTO vehicles(id, name, make) VALUES (1, 'A', 'FIAT'), (2, 'B', 'fiat '), (3, 'C', ' Fiat'), "
         "(4, 'D', NULL), (5, 'E', 'FIATX')");
    const std::string all = answer("get_vehicles_cmd");
    for (json make : {json(nullptr), json(""), json(" \t ")})
        EXPECT_EQ(answer("get_vehicles_by_make_cmd", {{"make", make}}), all) << make.dump();
    // A null, empty, blank or missing make all mean no filter and give exactly the full vehicle
    // list.
    EXPECT_EQ(answer("get_vehicles_by_make_cmd", json::object()), all);
    // The value and the stored makes are both trimmed and compared without regard to case, so
    // 'FIAT', 'fiat ' and ' Fiat' match while 'FIATX' and NULL do not.
    EXPECT_EQ(answer("get_vehicles_by_make_cmd", {{"make", " fiat "}}),
              R"([{"id":1,"name":"A","category":null},{"id":2,"name":"B","category":null},)"
              R"({"id":3,"name":"C","category":null}])");
    // A non-string make is rejected while decoding the arguments, before any query runs.
    EXPECT_EQ(
        answer("get_vehicles_by_make_cmd", {{"make", 5}}),
        "error: invalid args `make` for command `get_vehicles_by_make_cmd`: invalid type: integer `5`, expected a "
        "string");
}

TEST_F(ListsTest, VehiclesFiltered) {
    make_small_catalog();
    auto ids = [&](json payload) {
        auto reply = call("get_vehicles_filtered_cmd", std::move(payload));
        if (!reply.ok) return "error: " + reply.error_text();
        std::string out;
        for (const auto& row : reply.value) out += (out.empty() ? "" : ",") + std::to_string(row["id"].get<int>());
        return out;
    };
    // Linked vehicles only (CARGO has no product), each once, by name.
    EXPECT_EQ(ids(json::object()), "6,1,2,3,4,5");
    EXPECT_EQ(ids(nullptr), "6,1,2,3,4,5");
    EXPECT_EQ(ids({{"brandId", 2}}), "4,5");
    // Only the camel-case key is read; brand_id is ignored and the list is unfiltered.
    EXPECT_EQ(ids({{"brand_id", 2}}), "6,1,2,3,4,5");
    EXPECT_EQ(ids({{"brandId", 99}}), "");
    EXPECT_EQ(ids({{"group", "freios"}}), "2,3");  // '  FREIOS ' and 'FREIOS' once trimmed
    EXPECT_EQ(ids({{"group", " freios "}}), "");   // the value is not trimmed
    EXPECT_EQ(ids({{"make", "fiat"}}), "3,5");
    EXPECT_EQ(ids({{"brandId", 1}, {"group", "filtros"}, {"make", "vw"}}), "1");
    // A blank group counts as absent even though a non-blank value is used untrimmed, so emptiness
    // is tested on the trimmed value.
    EXPECT_EQ(ids({{"group", "   "}}), "6,1,2,3,4,5");
}

TEST_F(ListsTest, Groups) {
    auto db = open_db();
    exec(db, R"(
        INSERT INTO brands(id, name) VALUES (1, 'Acme '), (7, 'SETE'), (8, 'VAZIA');
        INSERT INTO products(id, brand_id, code, description, pgroup) VALUES
            (1, 1, 'a', 'x', 'Filtros'), (2, 1, 'b', 'x', 'FILTROS'), (3, 1, 'c', 'x', ' Filtros'),
            (4, 1, 'd', 'x', ''), (5, 1, 'e', 'x', NULL), (6, 7, 'f', 'x', 'juntas'), (7, 7, 'g', 'x', 'Bombas'),
            (8, 8, 'h', 'x', '  ');
    )");
    struct Case {
        json payload;
        const char* groups;
    };
    // Cases show the key precedence: brandId beats brandName, the Camel variants work alone, and a
    // present brandName, even empty, hides brandNameCamel. Stored names are trimmed and matched
    // without regard to case, so " acme " finds 'Acme '. A brand name that matches nothing, or is
    // blank, gives all groups, whereas an unknown id gives none. Brand 8 has only a blank group,
    // and snake-case keys are ignored.
    const std::vector<Case> cases = {
        {json::object(), R"(["BOMBAS","FILTROS","JUNTAS"])"},
        {{{"brandId", 7}, {"brandName", "acme"}}, R"(["BOMBAS","JUNTAS"])"},
        {{{"brandIdCamel", 7}}, R"(["BOMBAS","JUNTAS"])"},
        {{{"brandNameCamel", "sete"}}, R"(["BOMBAS","JUNTAS"])"},
        {{{"brandName", " acme "}}, R"(["FILTROS"])"},
        {{{"brandName", ""}, {"brandNameCamel", "sete"}}, R"(["BOMBAS","FILTROS","JUNTAS"])"},
        {{{"brandName", "nobody"}}, R"(["BOMBAS","FILTROS","JUNTAS"])"},
        {{{"brandName", "   "}}, R"(["BOMBAS","FILTROS","JUNTAS"])"},
        {{{"brandId", 99}}, "[]"},
        {{{"brandId", 8}}, "[]"},
        {{{"brand_id", 7}, {"brand_name", "sete"}}, R"(["BOMBAS","FILTROS","JUNTAS"])"},
        {{{"brandId", "5"}},
         "error: invalid args `brandId` for command `get_groups_cmd`: invalid type: string \"5\", expected i64"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer("get_groups_cmd", c.payload), c.groups) << c.payload.dump();

    // Products 4, 5 and 8 have empty, NULL or blank groups, leaving five counted products. The
    // distinct count is four, one more than the three names the list shows, so this count does not
    // fold groups the way the list does.
    EXPECT_EQ(answer("get_groups_stats_cmd"), R"({"products_with_group":5,"distinct_groups":4})");

    // A new group shows up at the next call, and a failing rebuild falls back to the products.
    exec(db, "INSERT INTO products(id, brand_id, code, description, pgroup) VALUES (9, 7, 'i', 'x', 'aneis')");
    EXPECT_EQ(answer("get_groups_cmd", {{"brandId", 7}}), R"(["ANEIS","BOMBAS","JUNTAS"])");
    exec(db,
         "PRAGMA foreign_keys=OFF; INSERT INTO products(id, brand_id, code, description, pgroup) "
         "VALUES (10, 99, 'j', 'x', 'orfaos'); PRAGMA foreign_keys=ON;");
    // With foreign keys off, the orphan row goes in; the next rebuild of brand_groups then fails,
    // yet the list still shows ORFAOS because it falls back to reading the products directly.
    EXPECT_EQ(answer("get_groups_cmd"), R"(["ANEIS","BOMBAS","FILTROS","JUNTAS","ORFAOS"])");
    EXPECT_TRUE(rows_of(db, "SELECT * FROM brand_groups").empty());
}

TEST_F(ListsTest, ProductDetails) {
    make_small_catalog();
    // Images are listed in byte order, so "A.jpg" precedes "a.jpg".
    EXPECT_EQ(answer("get_product_details_cmd", {{"productId", 1}}),
              R"({"id":1,"code":"AB123-X","description":"FILTRO DE OLEO","brand":"ACME","application":"motor",)"
              R"("details":"det","ean_gtin":"789","altura":"10","largura":"20","comprimento":"30","similar":"SIM 1",)"
              R"("images":["A.jpg","a.jpg","b.jpg"]})");
    EXPECT_EQ(answer("get_product_details_cmd", {{"productId", 2}}),
              R"({"id":2,"code":"P-200","description":"PISTÃO","brand":"ACME","application":null,"details":null,)"
              R"("ean_gtin":null,"altura":null,"largura":null,"comprimento":null,"similar":null,"images":[]})");
    // A missing id is an error carrying the library's text, not a null answer.
    EXPECT_EQ(answer("get_product_details_cmd", {{"productId", 404}}), "error: Query returned no rows");
    EXPECT_EQ(answer("get_product_details_cmd", {{"productId", 12.0}}),
              "error: invalid args `productId` for command `get_product_details_cmd`: invalid type: floating point "
              "`12.0`, expected i64");
    EXPECT_EQ(answer("get_product_details_cmd", json::object()),
              "error: invalid args `productId` for command `get_product_details_cmd`: command get_product_details_cmd "
              "missing required key productId");

    auto db = open_db();
    exec(db, "UPDATE products SET description = ' spaced ', details = X'07' WHERE id = 3");
    // A blob in any selected column fails the whole call; the index refers to the column's
    // position in the query.
    EXPECT_EQ(answer("get_product_details_cmd", {{"productId", 3}}), "error: Invalid column type Blob at index: 4");
    exec(db,
         "UPDATE products SET details = NULL WHERE id = 3; INSERT INTO images(product_id, filename) "
         "VALUES (3, X'00'), (3, 'z.png')");
    // The description is returned untrimmed, and an image row whose filename cannot be read is
    // skipped instead of failing the call.
    EXPECT_EQ(json::parse(answer("get_product_details_cmd", {{"productId", 3}}))["description"], " spaced ");
    EXPECT_EQ(json::parse(answer("get_product_details_cmd", {{"productId", 3}}))["images"], json({"z.png"}));
    // The brand is joined: a product whose brand is missing is not found.
    exec(db, "PRAGMA foreign_keys=OFF; UPDATE products SET brand_id = 99 WHERE id = 3; PRAGMA foreign_keys=ON;");
    EXPECT_EQ(answer("get_product_details_cmd", {{"productId", 3}}), "error: Query returned no rows");
}

}  // namespace
}  // namespace catalog_test
