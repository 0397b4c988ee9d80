// The print statement: filters, the launch rule, grouping, order and limit.
#include "common/assert_ok.h"
#include "fixture.h"
#include "print/print_query.h"
#include "util/rows.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using print::PrintCatalogParams;
using Texts = std::vector<std::string>;

// Vehicles store one make with different case and blanks, and categories as text, NULL and empty.
// Product 6 has no vehicle, and image paths put lancamentos at different depths, one with
// backslashes and upper case.
constexpr const char* kCatalog = R"sql(
    INSERT INTO brands(id, name) VALUES (1, 'ACME');
    INSERT INTO vehicles(id, name, make, category) VALUES
        (1, 'Uno 1.0 2004/2010', ' Fiat', 'LEVE'),
        (2, 'UNO/MILLE', 'FIAT', NULL),
        (3, ' Palio', 'fiat ', ''),
        (4, 'GOL 1.0', 'VW', 'PESADA'),
        (5, 'CARGO 816', 'ÉLAN', 'PESADA');
    INSERT INTO products(id, brand_id, code, description, pgroup, details, similar) VALUES
        (1, 1, 'A-1', 'Filtro', 'Filtros', NULL, ' SIM-1 '),
        (2, 1, 'A-2', 'Bomba', 'Bombas', 'lancamento 2024', NULL),
        (3, 1, 'A-3', 'Junta b', 'Juntas', NULL, '   '),
        (4, 1, 'A-4', 'Junta a', 'Juntas', NULL, NULL),
        (5, 1, 'A-5', 'Junta c', 'juntas ', NULL, NULL),
        (6, 1, 'A-6', 'Sem veiculo', 'Juntas', NULL, NULL),
        (7, 1, 'A-7', 'Pastilha', 'Freios', NULL, NULL),
        (8, 1, 'A-8', 'Disco', 'Freios', NULL, NULL),
        (9, 1, 'A-9', 'Tambor', 'Freios', NULL, NULL);
    INSERT INTO product_vehicles(product_id, vehicle_id) VALUES
        (1, 1), (1, 4), (2, 4), (3, 1), (4, 1), (5, 1), (7, 3), (7, 2), (8, 5), (9, 2), (9, 1);
    INSERT INTO images(product_id, filename) VALUES
        (1, 'b/1.jpg'), (1, 'a/1.jpg'), (3, 'fotos/lancamentos/a3.jpg'), (4, 'lancamentos/a4.jpg'),
        (5, 'fotos\LANCAMENTOS\a5.jpg');
)sql";

class PrintQueryTest : public print_test::PrintTest {
protected:
    // Every test here starts from the same catalog.
    void SetUp() override {
        PrintTest::SetUp();
        make_catalog(kCatalog);
    }
    // Opens a new connection per call. A failed query is recorded and yields an empty list, so the
    // comparison still runs.
    std::vector<print::PrintRow> rows(const PrintCatalogParams& params) {
        auto db = catalog::open_catalog_db(paths.db_path);
        auto found = print::query_print_rows(*db, params);
        EXPECT_OK(found);
        return found ? *found : std::vector<print::PrintRow>{};
    }
    Texts codes(const PrintCatalogParams& params) {
        Texts out;
        for (const auto& row : rows(params)) out.push_back(row.code);
        return out;
    }
};

// Default params changed by one setter, so each case names only what it sets.
PrintCatalogParams with(std::function<void(PrintCatalogParams&)> set) {
    PrintCatalogParams params;
    set(params);
    return params;
}

// Groups run Bombas, Filtros, Freios, Juntas. A-5's "juntas " sorts among the Juntas rows, and
// A-6, which has no vehicle, never appears.
const Texts kAll = {"A-2", "A-1", "A-7", "A-9", "A-8", "A-4", "A-3", "A-5"};

TEST_F(PrintQueryTest, FiltersLaunchRuleOrderAndLimit) {
    struct Case {
        const char* name;
        PrintCatalogParams params;
        Texts expected;
    };
    // Filter values are trimmed and upper-cased, so FIAT catches vehicles 1 to 3 but not ÉLAN. UNO
    // is the model word of both "Uno 1.0 2004/2010" and "UNO/MILLE". Launches are A-2 by its
    // details, A-3 by fotos/lancamentos and A-5 by the backslash path; A-4's top-level folder does
    // not count. A limit of zero or below means no limit.
    const Case cases[] = {
        // By group, make, vehicle, description, code; products without a vehicle never appear.
        {"no filter", {}, kAll},
        {"empty and blank lists add nothing", with([](auto& p) {
             p.lines = Texts{};
             p.vehicles = Texts{" ", ""};
         }),
         kAll},
        {"make trimmed and upper-cased",
         with([](auto& p) { p.makes = Texts{"fiat "}; }),
         {"A-1", "A-7", "A-9", "A-4", "A-3", "A-5"}},
        {"non-ASCII letters keep their case", with([](auto& p) { p.makes = Texts{"élan"}; }), {}},
        {"non-ASCII make given as stored", with([](auto& p) { p.makes = Texts{"ÉLAN"}; }), {"A-8"}},
        {"model word before blank or slash",
         with([](auto& p) { p.vehicles = Texts{"uno"}; }),
         {"A-1", "A-7", "A-9", "A-4", "A-3", "A-5"}},
        {"a name starting with a blank has no model word", with([](auto& p) { p.vehicles = Texts{"PALIO"}; }), {}},
        {"value given twice",
         with([](auto& p) {
             p.lines = Texts{"leve", "LEVE"};
         }),
         {"A-1", "A-9", "A-4", "A-3", "A-5"}},
        {"group trimmed on both sides", with([](auto& p) { p.groups = Texts{" juntas"}; }), {"A-4", "A-3", "A-5"}},
        {"filters combine",
         with([](auto& p) {
             p.makes = Texts{"FIAT"};
             p.groups = Texts{"FREIOS"};
         }),
         {"A-7", "A-9"}},
        // Group or details with LANC, or a photograph inside some folder's lancamentos/.
        {"launches", with([](auto& p) { p.launch_only = true; }), {"A-2", "A-3", "A-5"}},
        {"favorites change nothing", with([](auto& p) { p.favorites_only = true; }), kAll},
        {"limit", with([](auto& p) { p.limit = 2; }), {"A-2", "A-1"}},
        {"zero limit", with([](auto& p) { p.limit = 0; }), kAll},
        {"negative limit", with([](auto& p) { p.limit = -1; }), kAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codes(c.params), c.expected);
    }
}

TEST_F(PrintQueryTest, RowFieldsComeFromThePassingVehiclesOnly) {
    auto all = rows({});
    auto find = [](const std::vector<print::PrintRow>& list, const std::string& code) {
        for (const auto& row : list)
            if (row.code == code) return row;
        ADD_FAILURE() << "no row " << code;
        return print::PrintRow{};
    };
    auto a1 = find(all, "A-1");
    // Keys appear in field order. With two vehicles and two images, A-1 shows the smallest trimmed
    // value of each field: "Fiat" over "VW", "LEVE" over "PESADA", "GOL 1.0" over "Uno…",
    // "a/1.jpg" over "b/1.jpg". "SIM-1" shows trimming.
    nlohmann::ordered_json encoded = a1;
    EXPECT_EQ(encoded.dump(),
              R"({"product_id":1,"code":"A-1","description":"Filtro","brand":"ACME","group":"Filtros","line":"LEVE",)"
              R"("make":"Fiat","vehicle":"GOL 1.0","similar":"SIM-1","image":"a/1.jpg"})");

    // Only the PESADA vehicle passes: line, make and vehicle are its own.
    auto heavy = find(rows(with([](auto& p) { p.lines = Texts{"pesada"}; })), "A-1");
    EXPECT_EQ(heavy.line, "PESADA");
    EXPECT_EQ(heavy.make, "VW");
    EXPECT_EQ(heavy.vehicle, "GOL 1.0");
    // With only vehicle 2 passing, A-7 reports UNO/MILLE rather than " Palio", which would sort
    // first.
    auto uno = find(rows(with([](auto& p) { p.vehicles = Texts{"UNO"}; })), "A-7");
    EXPECT_EQ(uno.vehicle, "UNO/MILLE");

    // A vehicle without category beside a LEVE one: the empty text is the smallest.
    EXPECT_EQ(find(all, "A-9").line, std::nullopt);
    // A blank similar becomes absent, while the group is returned untrimmed.
    EXPECT_EQ(find(all, "A-3").similar, std::nullopt);
    EXPECT_EQ(find(all, "A-5").group, "juntas ");  // as stored

    // The select block skips photographs below a lancamentos folder, not one at the top.
    EXPECT_EQ(find(all, "A-3").image, std::nullopt);
    EXPECT_EQ(find(all, "A-4").image, "lancamentos/a4.jpg");
    EXPECT_EQ(find(all, "A-5").image, std::nullopt);
}

// Filter values travel as bound parameters. Blanks are dropped, the rest are trimmed and
// upper-cased, duplicates are kept, and no value text, quote included, enters the SQL.
TEST(PrintStatement, ValuesAreBoundAndOnlyThePositiveLimitIsWritten) {
    PrintCatalogParams params;
    params.makes = Texts{"o'brien", " ", "O'BRIEN"};
    params.limit = 5000;
    auto query = print::build_print_query("SELECT 1 FROM products p", params);
    EXPECT_EQ(query.params, (Texts{"O'BRIEN", "O'BRIEN"}));
    EXPECT_NE(query.sql.find(" WHERE UPPER(TRIM(COALESCE(v.make,''))) IN (?,?) GROUP BY p.id ORDER BY "),
              std::string::npos)
        << query.sql;
    EXPECT_EQ(query.sql.find("BRIEN"), std::string::npos);
    // The positive limit is appended as literal text at the very end.
    EXPECT_TRUE(query.sql.ends_with(" LIMIT 5000")) << query.sql;

    auto bare = print::build_print_query("SELECT 1 FROM products p", {});
    EXPECT_EQ(bare.sql.find("WHERE"), std::string::npos);
    EXPECT_EQ(bare.sql.find("LIMIT"), std::string::npos);
    EXPECT_TRUE(bare.params.empty());
}

class PrintCommandTest : public print_test::PrintTest {};

// Only the data folder exists. The command makes the database with its tables and answers an empty
// list, even with launchOnly set.
TEST_F(PrintCommandTest, ANewDatabaseGetsItsTablesAndAnEmptyList) {
    std::filesystem::create_directories(paths.data_dir);
    auto reply = call("get_print_catalog_cmd", {{"params", {{"launchOnly", true}}}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.result(), nlohmann::ordered_json::array());
    auto db = catalog::open_catalog_db(paths.db_path);
    EXPECT_EQ(*util::rows::single_integer(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'products'"), 1);
}

TEST_F(PrintCommandTest, AnUnknownDataFolderIsTheCommandsError) {
    // An environment with nothing set has no data folder, and the command returns that as its own
    // error.
    auto env = std::make_shared<platform::ShellEnvironment>();
    auto rows = print::get_print_catalog_rows(platform::ShellHandle(env), {});
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), "unknown path");
}

}  // namespace
