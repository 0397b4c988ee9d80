/*
 * Checks product search at three levels. build_search_query turns SearchParams into one SQL
 * statement with ? placeholders, split_search_text breaks the free text into upper-cased text
 * words and year forms, and search_products_cmd opens the catalogue through a shell handle and
 * returns the rows as JSON text. Every test starts from make_small_catalog, compares results as
 * lists of product codes in the order returned, and passes 2025 as the current year so that year
 * handling does not depend on the clock. Further tests cover the limits on text length and word
 * count, the streamed JSON matching the row tree, and how the command table decodes its params
 * argument.
 */
#include "catalog/search.h"

#include "common/assert_ok.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace catalog_test {
namespace {

using catalog::SearchParams;
using nlohmann::json;

class SearchTest : public CatalogTest {
public:
    void SetUp() override {
        CatalogTest::SetUp();
        // Each test gets a newly built small catalogue, so changes made by one test never reach
        // another.
        make_small_catalog();
    }

    // A failure becomes a one-element list "error: ...", so failing cases compare against an
    // expected list in the same way as hits.
    std::vector<std::string> codes(const SearchParams& params) const {
        auto found = catalog::search_products_cmd(handle(), params);
        if (!found) return {"error: " + found.error()};
        std::vector<std::string> out;
        for (const auto& row : json::parse(found->text)) out.push_back(row["code"].get<std::string>());
        return out;
    }
};

using Codes = std::vector<std::string>;
struct Case {
    // Printed alongside a failed comparison to identify the case.
    const char* what;
    SearchParams params;
    Codes expected;
};

// The unfiltered order, by brand name and then description as the statement's ORDER BY gives it.
const Codes kAll = {"AB123-X", "P-200", "P-300", "Z-2", "Z-1", "B-1"};

TEST_F(SearchTest, Filters) {
    // Groups are matched without regard to case but untrimmed, so "  freios " only finds the
    // product whose stored group has the same spaces. Makes are matched against trimmed,
    // upper-cased makes while the value is not trimmed, so " fiat" finds nothing. Year words match
    // the vehicles' year lists, and with several year words each one may be met by a different
    // vehicle. A limit of 0 gives nothing, and -1 gives everything, as SQLite's LIMIT -1 does.
    const std::vector<Case> cases = {
        {"no filter: brand name, then description, in byte order", {}, kAll},
        {"brand", {.brand_id = 2}, {"Z-2", "Z-1"}},
        {"group, any case", {.group = "filtros"}, {"AB123-X"}},
        {"group untrimmed matches the same spaces only", {.group = "  freios "}, {"P-200"}},
        {"group", {.group = "freios"}, {"P-300"}},
        {"blank group is absent", {.group = " \t"}, kAll},
        {"make against trimmed, upper-cased makes", {.make = "vw"}, {"AB123-X", "P-300"}},
        {"make untrimmed", {.make = " fiat"}, {}},
        {"make", {.make = "fiat"}, {"P-200", "Z-2"}},
        {"vehicle by id, name and first word", {.vehicle_id = 1}, {"AB123-X", "P-300"}},
        {"vehicle whose name holds pattern characters", {.vehicle_id = 5}, {"Z-2"}},
        {"unknown vehicle", {.vehicle_id = 999}, {}},
        {"text and year words", {.code_query = "gol 08"}, {"AB123-X"}},
        {"year words after text words", {.code_query = "08 gol"}, {"AB123-X"}},
        {"four-digit year", {.code_query = "2012"}, {"AB123-X", "Z-2", "B-1"}},
        {"two year words may match different vehicles", {.code_query = "09 12"}, {"AB123-X"}},
        {"non-ASCII letters match in case exactly", {.code_query = "pistão"}, {"P-200"}},
        {"full upper-casing", {.code_query = "straße"}, {"Z-1"}},
        {"punctuation splits words", {.code_query = "AB123-x"}, {"AB123-X"}},
        {"digits around a dot are two words", {.code_query = "1.6"}, {"P-300", "Z-2"}},
        {"OEM reference", {.code_query = "oem 777"}, {"AB123-X"}},
        {"similar references", {.code_query = "brien"}, {"Z-2"}},
        {"only spaces", {.code_query = "   "}, kAll},
        {"no alphanumeric character", {.code_query = "--/"}, kAll},
        {"everything together",
         {.brand_id = 1, .group = "filtros", .make = "VW", .vehicle_id = 1, .code_query = "oleo 10"},
         {"AB123-X"}},
        {"limit", {.limit = 2}, {"AB123-X", "P-200"}},
        {"limit 0", {.limit = 0}, {}},
        {"negative limit", {.limit = -1}, kAll},
    };
    for (const auto& c : cases) EXPECT_EQ(codes(c.params), c.expected) << c.what;
}

TEST_F(SearchTest, HostileTextIsOnlyEverAValue) {
    // Group and make are compared as whole values, so quotes and % or _ only ever match text that
    // holds them. In the free text, punctuation splits words, so "o'brien" still finds the product
    // whose similar references hold BRIEN.
    const std::vector<Case> cases = {
        {"quotes and SQL in a group", {.group = "x' OR '1'='1"}, {}},
        {"pattern characters in a group", {.group = "%"}, {}},
        {"pattern characters in a make", {.make = "_"}, {}},
        {"SQL in the text", {.code_query = "'; DROP TABLE products; --"}, {}},
        {"quote inside the text", {.code_query = "o'brien"}, {"Z-2"}},
        {"percent and underscore in the text", {.code_query = "100% _"}, {"Z-2"}},
        {"keywords as words", {.code_query = "select or 1"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(codes(c.params), c.expected) << c.what;
    EXPECT_EQ(codes({}), kAll);  // the catalogue is untouched

    // The statement text depends on which filters are present, never on their values.
    const auto benign =
        catalog::build_search_query({.group = "a", .make = "b", .code_query = "a b c"}, std::nullopt, 2025);
    const auto hostile = catalog::build_search_query(
        {.group = "'); DELETE FROM products; --", .make = "%_\\", .code_query = "'x' OR 1"}, std::nullopt, 2025);
    EXPECT_EQ(hostile.sql, benign.sql);
    // One bound value per placeholder: the hostile text reaches the statement only as values.
    EXPECT_EQ(std::count(hostile.sql.begin(), hostile.sql.end(), '?'), static_cast<long>(hostile.params.size()));
}

TEST_F(SearchTest, StatementShape) {
    const std::string base =
        "SELECT p.id, p.code, p.description, b.name, (SELECT group_concat(DISTINCT v2.name) FROM product_vehicles pv2 "
        "JOIN vehicles v2 ON v2.id=pv2.vehicle_id WHERE pv2.product_id=p.id) AS vehicles FROM products p "
        "JOIN brands b ON b.id=p.brand_id";
    auto empty = catalog::build_search_query({}, std::nullopt, 2025);
    // With no filter, there is no WHERE clause and nothing to bind.
    EXPECT_EQ(empty.sql, base + " ORDER BY b.name, p.description");
    EXPECT_TRUE(empty.params.empty());

    auto words = catalog::build_search_query({.code_query = "08 gol", .limit = -1}, std::nullopt, 2025);
    // Each text word becomes five LIKE tests, against code, description, OEM, similar references
    // and linked vehicle names. The year forms are OR-ed inside one EXISTS, and the years list is
    // wrapped in commas, so "%,08,%" matches a whole entry and never the end of 2008. The limit is
    // written into the statement as a literal rather than bound.
    EXPECT_EQ(words.sql.substr(base.size()),
              " WHERE (UPPER(p.code) LIKE ? OR UPPER(p.description) LIKE ? OR UPPER(COALESCE(p.oem,'')) LIKE ? OR "
              "UPPER(COALESCE(p.similar,'')) LIKE ? OR EXISTS (SELECT 1 FROM product_vehicles pv3 JOIN vehicles v3 ON "
              "v3.id=pv3.vehicle_id WHERE pv3.product_id=p.id AND UPPER(v3.name) LIKE ?)) AND EXISTS (SELECT 1 FROM "
              "product_vehicles pvy JOIN vehicles vy ON vy.id=pvy.vehicle_id WHERE pvy.product_id=p.id AND "
              "((',' || COALESCE(vy.years,'') || ',') LIKE ? OR (',' || COALESCE(vy.years,'') || ',') LIKE ?)) "
              "ORDER BY b.name, p.description LIMIT -1");
    using V = util::rows::Value;
    // GOL is bound once for each of its five tests, followed by the typed year and its other form.
    EXPECT_EQ(words.params, (std::vector<V>{"%GOL%", "%GOL%", "%GOL%", "%GOL%", "%GOL%", "%,08,%", "%,2008,%"}));

    auto vehicle = catalog::build_search_query({.vehicle_id = 3}, std::string("Gol 1.0 08/12"), 2025);
    // A vehicle filter binds the id, the upper-cased name both exactly and as a contained pattern,
    // and the name's first word both exactly and as a pattern.
    EXPECT_EQ(vehicle.params, (std::vector<V>{std::int64_t{3}, "GOL 1.0 08/12", "%GOL 1.0 08/12%", "GOL", "%GOL%"}));
    auto nameless = catalog::build_search_query({.vehicle_id = 3}, std::nullopt, 2025);
    // Without a stored name the four name values are bound as NULL, which leaves only the id test
    // able to match.
    EXPECT_EQ(nameless.params, (std::vector<V>{std::int64_t{3}, V{}, V{}, V{}, V{}}));
    auto separators = catalog::build_search_query({.vehicle_id = 3}, std::string(" -/\\"), 2025);
    // A name made only of separators is kept as it stands, but it has no first word, so those two
    // values are NULL.
    EXPECT_EQ(separators.params, (std::vector<V>{std::int64_t{3}, " -/\\", "% -/\\%", V{}, V{}}));
    auto s10 = catalog::build_search_query({.vehicle_id = 3}, std::string("S-10 2.8"), 2025);
    // The hyphen ends the first word, so "S-10 2.8" gives "S".
    EXPECT_EQ(std::get<std::string>(s10.params[3]), "S");

    auto filters =
        catalog::build_search_query({.brand_id = 7, .group = "  freios ", .make = " fiat"}, std::nullopt, 2025);
    // Group and make are upper-cased but keep their spaces, which is why untrimmed values match
    // only the same spaces.
    EXPECT_EQ(filters.params, (std::vector<V>{std::int64_t{7}, "  FREIOS ", " FIAT"}));
}

TEST_F(SearchTest, WordsAndYears) {
    struct Case {
        const char* text;
        std::vector<std::string> text_words;
        std::vector<std::pair<std::string, std::string>> years;
    };
    // A year word gives a pair, first the form typed and then the other form: "08" gives 2008, and
    // "2008" gives 08. 1899, 123 and full-width digits stay text words. Upper-casing is full, so ß
    // becomes SS, and "--/" yields no words at all.
    const Case cases[] = {
        {"gol 08", {"GOL"}, {{"08", "2008"}}},
        {"1.6", {"1", "6"}, {}},
        {"AB123-x", {"AB123", "X"}, {}},
        {"straße", {"STRASSE"}, {}},
        {"pistão 2008 123 1899", {"PISTÃO", "123", "1899"}, {{"2008", "08"}}},
        {"２００８", {"２００８"}, {}},  // full-width digits are a text word
        {"--/", {}, {}},
    };
    for (const auto& c : cases) {
        auto words = catalog::split_search_text(c.text, 2025);
        EXPECT_EQ(words.text_words, c.text_words) << c.text;
        EXPECT_EQ(words.year_forms, c.years) << c.text;
    }
}

// An ill-formed sequence ends a word and is stepped over as one maximal ill-formed
// subpart, so what follows a cut-off sequence is read whole.
TEST_F(SearchTest, IllFormedBytesEndAWord) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"ab\xFFxy", {"AB", "XY"}},
        {"x\xC1\x81y", {"X", "Y"}},          // an overlong 'A' is no letter
        {"x\xE0\x80\x80y", {"X", "Y"}},      // an overlong NUL
        {"s\xED\xA0\x80t", {"S", "T"}},      // a surrogate
        {"ab\xE2\x82", {"AB"}},              // cut off at the end
        {"\xE2\x82\xC3\xA9", {"\xC3\x89"}},  // cut off before a letter: É
        {"\xF0\x9F\x98z", {"Z"}},            // a four-byte sequence cut off
    };
    // Every case must yield only the listed text words and never a year form.
    for (const auto& [text, words] : cases) {
        auto split = catalog::split_search_text(text, 2025);
        EXPECT_EQ(split.text_words, words) << text;
        EXPECT_TRUE(split.year_forms.empty()) << text;
    }
}

TEST_F(SearchTest, SearchTextIsBoundedBeforeTheQuery) {
    // Builds the long inputs by plain concatenation.
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string too_long = "error: Texto de pesquisa longo demais: use no máximo 200 caracteres.";
    const std::string too_many = "error: Texto de pesquisa com palavras demais: use no máximo 20 palavras.";
    // The limits are 200 characters and 20 words, with text and year words counted together and
    // punctuation splitting words. The length check comes first: 150 words of "a " make 300
    // characters and give the length error. 200 spaces are within the limit and count as no text,
    // while 201 are refused. A refused text fails the whole call, even alongside another filter.
    const std::vector<Case> cases = {
        {"20 text words", {.code_query = repeat("gol ", 20)}, {"AB123-X", "P-300"}},
        {"21 text words", {.code_query = repeat("gol ", 21)}, {too_many}},
        {"20 year words", {.code_query = repeat("2012 ", 20)}, {"AB123-X", "Z-2", "B-1"}},
        {"21 words, text and years", {.code_query = repeat("2012 ", 20) + "gol"}, {too_many}},
        {"21 words split by punctuation only", {.code_query = repeat("a-", 20) + "a"}, {too_many}},
        // Characters, not bytes: 200 two-byte letters are one word within the bound.
        {"200 characters", {.code_query = repeat("ã", 199) + "x"}, {}},
        {"201 characters", {.code_query = repeat("ã", 200) + "x"}, {too_long}},
        {"201 characters of spaces", {.code_query = repeat(" ", 201)}, {too_long}},
        {"the length goes first", {.code_query = repeat("a ", 150)}, {too_long}},
        {"a refused text refuses the other filters with it",
         {.brand_id = 2, .code_query = repeat("gol ", 21)},
         {too_many}},
        {"200 characters of spaces are still no text", {.code_query = repeat(" ", 200)}, kAll},
    };
    for (const auto& c : cases) EXPECT_EQ(codes(c.params), c.expected) << c.what;

    // The page sees the same text as the rejection of the call.
    auto reply = call("search_products_cmd", json{{"params", {{"code_query", repeat("x ", 21)}}}});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ("error: " + reply.error_text(), too_many);
}

TEST_F(SearchTest, RowsCarryBrandAndVehicles) {
    auto found = catalog::search_products_cmd(handle(), {.brand_id = 2});
    ASSERT_OK(found);
    const auto rows = json::parse(found->text);
    ASSERT_EQ(rows.size(), 2u);
    // Compares from the last row to the end, covering the key order, the brand name as stored,
    // null for a product with no linked vehicle, and the closing bracket.
    EXPECT_EQ(found->text.substr(found->text.find(R"({"id":4,)")),
              R"({"id":4,"code":"Z-1","description":"STRASSE KIT","brand":"Zeta","vehicles":null}])");
    const std::string vehicles = rows[0]["vehicles"].get<std::string>();
    // group_concat(DISTINCT ...) fixes no order, so either order of the two vehicle names is
    // accepted.
    EXPECT_TRUE(vehicles == "S-10 2.8 12/.,UNO 50%_OFF" || vehicles == "UNO 50%_OFF,S-10 2.8 12/.") << vehicles;
}

// The answer is written as the rows are stepped; it is byte for byte the rows' JSON tree
// as the reply dumps it, whatever the texts hold.
TEST_F(SearchTest, StreamedAnswerIsTheRowsTreeDumped) {
    {
        // The block closes this connection before the search commands open the file.
        auto db = open_db();
        // The rows hold control characters, quotes, backslashes, non-ASCII text, empty strings, a
        // negative id and a vehicle name cast from bytes, so that the streamed text is compared
        // against the library's own escaping for each of them.
        exec(db, R"sql(
            INSERT INTO brands(id, name) VALUES (9, 'quote " back \ slash / ' || char(127));
            INSERT INTO products(id, brand_id, code, description) VALUES
                (20, 9, 'ctl' || char(1) || char(8) || char(9) || char(10) || char(12) || char(13) || char(31),
                    'ação “aspas” 😀 ' || char(0x2028) || char(0xFEFF)),
                (21, 9, '', ''),
                (22, 9, 'V-BAD', 'vehicles not UTF-8'),
                (-7, 9, 'NEG', 'negative id');
            INSERT INTO vehicles(id, name, make) VALUES (30, CAST(x'47c3' AS TEXT), 'X'), (31, 'a,b', 'X');
            INSERT INTO product_vehicles VALUES (22, 30), (20, 31), (20, 1);
        )sql");
    }
    const std::vector<SearchParams> cases = {
        {}, {.brand_id = 9}, {.limit = 0}, {.brand_id = 9, .code_query = "nothing matches this"}, {.limit = 3}};
    auto db = open_db();
    for (const auto& params : cases) {
        auto rows = catalog::search_products(db, params);
        ASSERT_OK(rows);
        // The expected text is the row tree dumped with no indent and non-ASCII kept as is, with
        // invalid UTF-8 replaced by U+FFFD; ordered_json keeps the row keys in insertion order.
        const auto expected = nlohmann::ordered_json(*rows).dump(-1, ' ', false, json::error_handler_t::replace);
        auto streamed = catalog::search_products_cmd(handle(), params);
        ASSERT_OK(streamed);
        EXPECT_EQ(streamed->text, expected);
        // And as the page receives it through the command table.
        auto reply =
            call("search_products_cmd", json{{"params",
                                              {{"brand_id", params.brand_id ? json(9) : json()},
                                               {"code_query", params.code_query ? json(*params.code_query) : json()},
                                               {"limit", params.limit ? json(*params.limit) : json()}}}});
        ASSERT_TRUE(reply.ok) << reply.error_text();
        // wire is the exact text the page receives, so the same bytes must come through the
        // command table.
        EXPECT_EQ(reply.wire, expected);
    }
    EXPECT_EQ(catalog::search_products_cmd(handle(), {.limit = 0})->text, "[]");

    // A row that cannot be read fails the whole answer, as it fails the rows.
    exec(db, "UPDATE products SET code = x'41' WHERE id = 21");  // a blob, not a text
    const auto rows = catalog::search_products(db, {.brand_id = 9});
    const auto streamed = catalog::search_products_cmd(handle(), {.brand_id = 9});
    ASSERT_FALSE(rows.ok());
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error(), rows.error());
}

TEST_F(SearchTest, StrictRowsAndMissingTables) {
    {
        auto db = open_db();
        exec(db, "UPDATE products SET description = CAST(x'ff' AS TEXT) WHERE id = 6");
    }
    // One unreadable description fails the whole search rather than being skipped, and the error
    // text mentions utf-8.
    auto broken = catalog::search_products_cmd(handle(), {});
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find("utf-8"), std::string::npos) << broken.error();

    std::filesystem::remove(db_path);
    // With the file gone, opening still succeeds; the statement then fails on the absent table.
    auto missing = catalog::search_products_cmd(handle(), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("no such table", 0), 0u) << missing.error();
}

TEST_F(SearchTest, ParamsDecodingThroughTheCommand) {
    struct Case {
        json payload;
        std::string outcome;  // the codes joined with ",", or the rejection text
    };
    const std::string prefix = "invalid args `params` for command `search_products_cmd`: ";
    // params may be an object with snake-case keys, where camel-case keys are ignored and nulls
    // mean absent. It may also be a six-element array in field order: brand_id, group, make,
    // vehicle_id, code_query, limit; so the array case searches "strasse" with limit 10. Wrong
    // lengths, wrong types, floats, values past the i64 range, and a missing or null payload are
    // each rejected with the decoder's text after the common prefix.
    const std::vector<Case> cases = {
        {json{{"params", json::object()}}, "AB123-X,P-200,P-300,Z-2,Z-1,B-1"},
        {json{{"params", {{"brand_id", 2}, {"limit", 1}}}}, "Z-2"},
        {json{{"params", {{"brandId", 2}}}}, "AB123-X,P-200,P-300,Z-2,Z-1,B-1"},
        {json{{"params", {{"brand_id", nullptr}, {"group", nullptr}}}}, "AB123-X,P-200,P-300,Z-2,Z-1,B-1"},
        {json{{"params", json::array({nullptr, nullptr, nullptr, nullptr, "strasse", 10})}}, "Z-1"},
        {json{{"params", json::array({nullptr, nullptr, nullptr, nullptr, nullptr})}},
         prefix + "invalid length 5, expected struct SearchParams with 6 elements"},
        {json{{"params", json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr})}},
         prefix + "invalid length 7, expected fewer elements in array"},
        {json{{"params", "x"}}, prefix + "invalid type: string \"x\", expected struct SearchParams"},
        {json{{"params", nullptr}}, prefix + "invalid type: null, expected struct SearchParams"},
        {json{{"params", {{"brand_id", "5"}}}}, prefix + "invalid type: string \"5\", expected i64"},
        {json{{"params", {{"limit", 1.0}}}}, prefix + "invalid type: floating point `1.0`, expected i64"},
        {json{{"params", {{"vehicle_id", 9223372036854775808ull}}}},
         prefix + "invalid value: integer `9223372036854775808`, expected i64"},
        {json{{"params", {{"group", 5}}}}, prefix + "invalid type: integer `5`, expected a string"},
        {json::object(), prefix + "command search_products_cmd missing required key params"},
        {json(nullptr), prefix + "command search_products_cmd missing required key params"},
    };
    for (const auto& c : cases) {
        auto reply = call("search_products_cmd", c.payload);
        std::string outcome;
        // A success is reduced to its codes joined with ",", so one string compares hits and
        // rejections alike.
        if (reply.ok)
            for (const auto& row : reply.result())
                outcome += (outcome.empty() ? "" : ",") + row["code"].get<std::string>();
        else outcome = reply.error_text();
        EXPECT_EQ(outcome, c.outcome) << c.payload.dump();
    }
}

}  // namespace
}  // namespace catalog_test
