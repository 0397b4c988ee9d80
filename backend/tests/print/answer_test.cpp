// The print answer written as the statement yields its rows: the same bytes as the
// rows of the list path (query, code fallback, printable images) dumped as a tree.
#include "common/assert_ok.h"
#include "fixture.h"
#include "images/fixture.h"
#include "print/print_answer.h"
#include "shell/app_host.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using print::PrintRow;

std::string tree_text(const std::vector<PrintRow>& rows) {
    // Compact output, no ASCII escaping, and invalid UTF-8 replaced by U+FFFD instead of throwing;
    // the command's wire text is compared with this byte for byte.
    return nlohmann::ordered_json(rows).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Nulls, escapes and non-ASCII text; photographs stored, missing, shared, encrypted,
// blank, below a launch folder and outside the images folder; codes to fall back on.
constexpr const char* kCatalog = R"sql(
    INSERT INTO brands(id, name) VALUES (1, 'ACME "Peças" \ Ltda'), (2, 'Zeta' || char(9) || char(127));
    INSERT INTO vehicles(id, name, make, category) VALUES
        (1, 'GOL 1.0', ' Fiat', 'LEVE'), (2, 'CARGO' || char(10) || '816', NULL, NULL);
    INSERT INTO products(id, brand_id, code, description, pgroup, details, similar) VALUES
        (1, 1, 'P1', 'Filtro "óleo" \ ' || char(10) || char(13) || char(8) || char(12) || char(1) || char(31),
            'Filtros', NULL, ' SIM-1 '),
        (2, 1, ' p2 ', 'stored photo gone, code file', 'Bombas', NULL, NULL),
        (3, 2, 'P3', 'no stored photo, code file', NULL, NULL, '   '),
        (4, 2, 'P4', 'photo gone, no code file', NULL, NULL, NULL),
        (5, 1, 'P5', 'encrypted', 'Filtros', NULL, NULL),
        (6, 1, 'P6', 'blank file name', 'Filtros', NULL, NULL),
        (7, 1, 'P7', 'P1 photo with blanks', 'Filtros', NULL, NULL),
        (8, 1, 'P8', 'launch photo only 😀', 'Juntas', NULL, 'X'),
        (9, 1, 'P9', 'outside the images folder', 'Juntas', NULL, NULL),
        (10, 1, 'P10', 'no vehicle', 'Juntas', NULL, NULL);
    INSERT INTO product_vehicles(product_id, vehicle_id) VALUES
        (1, 1), (2, 1), (3, 2), (4, 2), (5, 1), (6, 2), (7, 1), (8, 1), (8, 2), (9, 1);
    INSERT INTO images(product_id, filename) VALUES
        (1, 'fotos/p1.png'), (2, 'fotos/gone.png'), (4, 'fotos/gone4.png'), (5, 'cripto/p5.png'), (6, '  '),
        (7, ' fotos/p1.png '), (8, 'novos/lancamentos/p8.png'), (9, '../fora.png');
)sql";

// Lays out the image cases: a stored photo, code-named files under codigos and outros, a
// launch-folder file, an encrypted .cimg sealed with the test key, and a file in the data folder
// outside the images folder.
class PrintAnswerTest : public print_test::PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        make_catalog(kCatalog);
        const auto& img = paths.images_dir;
        print_test::write_file(img / "fotos/p1.png", images_test::kPng);
        print_test::write_file(img / "codigos/P2.png", images_test::kPng);
        print_test::write_file(img / "outros/P3.jpg", images_test::kPng);
        print_test::write_file(img / "novos/lancamentos/p8.png", images_test::kPng);
        images_test::write_file(
            img / "cripto/p5.png.cimg",
            images_test::make_cimg(images_test::bytes_of(images_test::kPng), print_test::kImageKey));
        print_test::write_file(paths.data_dir / "fora.png", images_test::kPng);
    }
};

TEST_F(PrintAnswerTest, TheCommandAnswersTheListPathsBytes) {
    const json selections[] = {
        json::object(),           {{"limit", 3}},
        {{"lines", {"nenhuma"}}},  // no row
        {{"launchOnly", true}},   {{"makes", {"fiat"}}, {"limit", 0}},
    };
    for (const auto& selection : selections) {
        SCOPED_TRACE(selection.dump());
        auto params = print::print_catalog_params_from_object(selection);
        ASSERT_OK(params);
        auto rows = print::get_print_catalog_rows(handle(), *params);
        ASSERT_OK(rows);
        // The command answers with prebuilt wire text, so reply.value stays null and encode_reply
        // puts the text after "value":.
        auto reply = call("get_print_catalog_cmd", {{"params", selection}});
        ASSERT_TRUE(reply.ok) << reply.error_text();
        EXPECT_TRUE(reply.value.is_null());
        EXPECT_EQ(reply.wire, tree_text(*rows));
        EXPECT_EQ(shell::encode_reply(std::move(reply)), R"({"ok":true,"value":)" + tree_text(*rows) + "}");
    }

    // The fixture reaches every image rule: stored, fallen back on, decrypted, none.
    auto reply = call("get_print_catalog_cmd", {{"params", json::object()}});
    std::map<std::string, nlohmann::ordered_json> by_code;
    for (const auto& row : reply.result()) by_code[row["code"].get<std::string>()] = row["image"];
    const auto canon = fs::canonical(paths.images_dir);
    // Ten products exist but P10, which has no vehicle, gives no row, leaving nine codes.
    EXPECT_EQ(by_code.size(), 9u);
    EXPECT_EQ(by_code["P1"], (canon / "fotos/p1.png").string());
    // P7's file name has surrounding blanks and still resolves to the same file as P1.
    EXPECT_EQ(by_code["P7"], (canon / "fotos/p1.png").string());
    // The stored photo is missing, so the trimmed code leads to the file under codigos.
    EXPECT_EQ(by_code[" p2 "], (canon / "codigos/P2.png").string());
    // With no stored photo, a code-named file in another folder and with another extension is
    // found.
    EXPECT_EQ(by_code["P3"], (canon / "outros/P3.jpg").string());
    // The encrypted image is decrypted into print-cache under the data folder, its name built from
    // the stored path with the slash replaced by "__".
    EXPECT_EQ(by_code["P5"], (fs::canonical(paths.data_dir) / "print-cache" / "cripto__p5.png").string());
    // P4 has neither its photo nor a code file, P6 a blank name, P8 only a launch-folder file and
    // P9 a path outside the images folder; each comes out as null.
    for (const char* none : {"P4", "P6", "P8", "P9"}) EXPECT_EQ(by_code[none], nullptr) << none;
}

TEST_F(PrintAnswerTest, FailuresAreTheListPathsFailures) {
    // The cast stores bytes that are not valid UTF-8, so reading the rows fails; the command must
    // fail with the same message.
    make_catalog("UPDATE products SET description = CAST(X'626164FF' AS TEXT) WHERE id = 4;");
    auto rows = print::get_print_catalog_rows(handle(), {});
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), "Conversion error from type Text at index: 2, invalid utf-8 sequence");
    auto reply = call("get_print_catalog_cmd", {{"params", json::object()}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), rows.error());

    // A handle over an empty environment has no data path, so the command fails before any
    // catalogue is opened.
    auto unknown =
        print::get_print_catalog_cmd(platform::ShellHandle(std::make_shared<platform::ShellEnvironment>()), {});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown path");
}

// Texts no catalogue row can hold (invalid UTF-8) and resolver answers the
// application never gives, through the writer and through the list path's steps.
TEST(PrintAnswerWriter, OddTextsAndResolverAnswersMatchTheListPath) {
    const auto images_dir = test_support::make_temp_dir("print-answer-");
    test_support::write_file(images_dir / "a.png", "a");
    test_support::write_file(images_dir / "codigos/K1.png", "k");
    // Builds rows by hand so they can hold texts that a catalogue row cannot hold.
    auto row = [](std::string code, std::optional<std::string> image) {
        PrintRow out;
        out.product_id = -static_cast<std::int64_t>(code.size());
        out.code = std::move(code);
        out.image = std::move(image);
        return out;
    };
    std::vector<PrintRow> rows = {row("K1", std::nullopt), row(" k1 ", "gone.png"), row("A", " a.png\t"),
                                  row("B\xff", "a.png"),   row("C", "   "),         row("D", "invalid.png"),
                                  row("E", std::nullopt),  row("F", "throws.png"),  row("C\"1\\\n\t\x01\x7f", "a.png")};
    rows[0].description = "bad \xff\xc3 utf-8, good \xc3\xa7";
    rows[1].group = "\xed\xa0\x80 surrogate";
    rows[2].similar = "\"q\" \\ \n";
    test_support::write_file(images_dir / "invalid.png", "i");
    test_support::write_file(images_dir / "throws.png", "t");

    // The resolver throws for one name, returns invalid UTF-8 for another, returns nothing for the
    // K1 code file and otherwise prefixes /abs/.
    print::PrintImageResolver resolve = [](std::string_view text) -> std::optional<std::string> {
        if (text == "throws.png") throw std::runtime_error("resolver failed");
        if (text == "invalid.png") return "/abs/\xff\xfe";
        if (text == "codigos/K1.png") return std::nullopt;
        return "/abs/" + std::string(text);
    };
    // The list path runs on a copy: first the code fallback, then image resolution.
    auto listed = rows;
    print::apply_image_fallback(listed, images_dir);
    print::prepare_print_images(listed, resolve, 2);

    print::PrintAnswerWriter writer;
    // The writer gets views of the untouched rows and applies the same fallback and resolver
    // itself in finish.
    for (const auto& r : rows) writer.add_row(print::view_of(r));
    const auto text = writer.finish(images_dir, resolve, 2).text;
    EXPECT_EQ(text, tree_text(listed));
    // As a reply, the text is enveloped as the tree would be.
    EXPECT_EQ(shell::encode_reply(shell::Reply::success_wire(text)),
              shell::encode_reply(shell::Reply::success(nlohmann::ordered_json(listed))));
    EXPECT_EQ(shell::encode_reply(shell::Reply::success_wire(text)), R"({"ok":true,"value":)" + text + "}");

    print::PrintAnswerWriter empty;
    // A writer with no rows gives an empty JSON array.
    EXPECT_EQ(empty.finish(images_dir, resolve, 2).text, "[]");
    std::error_code ec;
    fs::remove_all(images_dir, ec);
}

}  // namespace
