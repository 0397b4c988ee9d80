// Workbooks shaped to cost a reader far more than their size: each is refused by the
// bound it passes, with a text that names the part or cell and the bound, before
// the catalogue is touched; a shape kept within its bound is read. Each is made at
// run time at the smallest size that shows it (nesting one level past the bound, a
// name one byte past it), except where the bound is the shape's own size.
#include "common/app_handle.h"
#include "common/call_command.h"
#include "common/files.h"
#include "common/hostile_workbooks.h"
#include "shell/call.h"
#include "util/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace hostile = test_support::hostile;
using hostile::Pieces;

// The readers' bounds that the shapes pass.
constexpr std::uint64_t kDepthBound = 256;
constexpr std::uint64_t kNamespaceNameBound = 1024;
constexpr std::uint64_t kNamespaceScopeBound = 512u << 10;
constexpr std::uint64_t kPendingMarkupBound = 1u << 20;
constexpr std::uint64_t kCellTextBound = 1u << 20;
constexpr std::uint64_t kMaxCells = 16'777'216;
constexpr std::uint64_t kUnreadRecordBound = 16u << 20;

struct Shape {
    const char* name;
    const char* extension;  // the reader is chosen by the file's name
    std::function<void(const fs::path&)> write;
    std::string answer;  // the refusal; empty for a shape that is read
};

class HostileShapes : public ::testing::Test {
protected:
    // A catalogue of its own, made by an ordinary import, which every refusal must
    // leave byte for byte as it was (a refused workbook is refused before the
    // catalogue is opened).
    void SetUp() override {
        hostile::XlsxPackage seed;
        std::string rows(hostile::kXlsxRows);
        for (const auto& [shape, seed_text] :
             {std::pair<std::string, std::string>{">C1<", ">S1<"}, {">Produto<", ">Semente<"}})
            rows.replace(rows.find(shape), shape.size(), seed_text);
        seed.sheet = {{hostile::worksheet(rows)}};
        seed.write(dir / "seed.xlsx");
        const auto reply = import(dir / "seed.xlsx");
        ASSERT_TRUE(reply.ok) << reply.error_text();
    }

    shell::Reply import(const fs::path& workbook) const {
        return test_support::call_command("import_excel", nlohmann::json{{"path", workbook.string()}},
                                          test_support::app_handle(dir / "local"));
    }

    // Every file of the data folder and its bytes.
    std::vector<std::pair<std::string, std::string>> catalogue_files() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::directory_iterator(data_dir))
            if (entry.is_regular_file())
                files.emplace_back(entry.path().filename().string(), test_support::read_file(entry.path()));
        std::sort(files.begin(), files.end());
        return files;
    }

    // Each shape is imported once: a refused one with its answer and the catalogue
    // unchanged, a read one as the product it holds.
    void check(const std::vector<Shape>& shapes) {
        auto before = catalogue_files();
        for (const auto& shape : shapes) {
            SCOPED_TRACE(shape.name);
            const fs::path file = dir / (std::string("shape") + shape.extension);
            shape.write(file);
            const auto reply = import(file);
            fs::remove(file);
            if (shape.answer.empty()) {
                EXPECT_TRUE(reply.ok) << reply.error_text();
                if (reply.ok) {
                    EXPECT_EQ(reply.value["upserted_products"], 1);
                }
                before = catalogue_files();
                continue;
            }
            if (reply.ok) {
                ADD_FAILURE() << "read, not refused";
                before = catalogue_files();
                continue;
            }
            EXPECT_EQ(reply.error_text().substr(0, 300), shape.answer);
            EXPECT_TRUE(catalogue_files() == before) << "the catalogue changed";
        }
    }

    test_support::TempDir temp{"hostile-shapes-"};
    fs::path dir = temp.path();
    fs::path data_dir = dir / "local" / util::config::kAppIdentifier;
};

std::string malformed(const std::string& part, const std::string& what) {
    return "malformed XML in " + part + " at line 1: " + what;
}

std::string too_deep(const std::string& part) {
    return malformed(part, "elements nested more than " + std::to_string(kDepthBound) + " levels deep");
}

// An xlsx whose part `which` holds `inside` just after its root's start tag.
std::function<void(const fs::path&)> xlsx_with(Pieces hostile::XlsxPackage::*which, const Pieces& inside) {
    return [which, inside](const fs::path& path) {
        hostile::XlsxPackage package;
        package.shared_strings = {{"<sst xmlns=\"" + std::string(hostile::kMainNs) + "\"></sst>"}};
        package.styles = {{"<styleSheet xmlns=\"" + std::string(hostile::kMainNs) + "\"></styleSheet>"}};
        const std::string text = (package.*which).front().text;
        package.*which = hostile::insert_after(text, ">", inside);
        package.write(path);
    };
}

// Declarations in a sheet: `levels` nested elements, each declaring `per_level`
// prefixes of its own bound to URIs of `uri_bytes` bytes.
std::function<void(const fs::path&)> declarations(std::uint64_t levels, std::uint64_t per_level,
                                                  std::uint64_t uri_bytes) {
    return [=](const fs::path& path) { hostile::write_long_namespaces_xlsx(path, levels, per_level, uri_bytes - 4); };
}

}  // namespace

// Nesting, namespace declarations and tags: the XML parts of every kind.
TEST_F(HostileShapes, XmlPartsPastTheirBoundsAreRefused) {
    using P = hostile::XlsxPackage;
    const std::string sheet = "xl/worksheets/sheet1.xml";
    // The sheet's root and sheetData are two levels of the depth.
    const std::uint64_t in_sheet = kDepthBound - 2;
    const Pieces too_many = hostile::nested(kDepthBound);
    // Past the bound of all in scope by one name, spread over a few levels.
    const std::uint64_t names_past_scope = kNamespaceScopeBound / kNamespaceNameBound + 1;
    check({
        {"sheet nested at the bound", ".xlsx", [&](auto& p) { hostile::write_deep_xlsx(p, in_sheet); }, ""},
        {"sheet nested past the bound", ".xlsx", [&](auto& p) { hostile::write_deep_xlsx(p, in_sheet + 1); },
         too_deep(sheet)},
        {"shared strings", ".xlsx", xlsx_with(&P::shared_strings, too_many), too_deep("xl/sharedStrings.xml")},
        {"styles", ".xlsx", xlsx_with(&P::styles, too_many), too_deep("xl/styles.xml")},
        {"workbook", ".xlsx", xlsx_with(&P::workbook, too_many), "Falha abrindo XLSX: " + too_deep("xl/workbook.xml")},
        {"workbook relationships", ".xlsx", xlsx_with(&P::workbook_rels, too_many),
         "Falha abrindo XLSX: " + too_deep("xl/_rels/workbook.xml.rels")},
        {"package relationships", ".xlsx", xlsx_with(&P::root_rels, too_many),
         "Falha abrindo XLSX: " + too_deep("_rels/.rels")},
        {"content.xml", ".ods", [](auto& p) { hostile::write_deep_ods(p, kDepthBound); },
         "Falha abrindo XLSX: " + too_deep("content.xml")},
        {"a namespace name at its bound", ".xlsx", declarations(1, 1, kNamespaceNameBound), ""},
        {"a namespace name past its bound", ".xlsx", declarations(1, 1, kNamespaceNameBound + 1),
         malformed(sheet, "a namespace name of more than " + std::to_string(kNamespaceNameBound) + " bytes")},
        {"declarations in scope past their bound", ".xlsx",
         declarations(8, (names_past_scope + 7) / 8, kNamespaceNameBound),
         malformed(sheet,
                   "namespace declarations in scope of more than " + std::to_string(kNamespaceScopeBound) + " bytes")},
        {"4,000 declared prefixes", ".xlsx", [](auto& p) { hostile::write_many_prefixes_xlsx(p, 4'000, 1'000); }, ""},
        {"tags just under the pending bound", ".xlsx",
         [](auto& p) { hostile::write_long_tags_xlsx(p, 2, kPendingMarkupBound - 64); }, ""},
        // The bound is checked as the part is fed, a piece at a time: well past it.
        {"a tag past the pending bound", ".xlsx",
         [](auto& p) { hostile::write_long_tags_xlsx(p, 1, kPendingMarkupBound + kPendingMarkupBound / 2); },
         "malformed XML in " + sheet + ": a tag runs past " + std::to_string(kPendingMarkupBound) + " bytes"},
    });
}

// Binary records judged from their headers, and the compound file's header.
TEST_F(HostileShapes, BinaryRecordsAndHeadersPastTheirBoundsAreRefused) {
    const std::string cell_b2 = "cell too large: cell B2 holds more than " + std::to_string(kCellTextBound) +
                                " bytes of text, the most for one cell's text";
    check({
        {"text record one byte past the cell's bound", ".xlsb",
         [](auto& p) { hostile::write_xlsb_long_text(p, kCellTextBound + 1, false); }, cell_b2},
        {"CJK text record past the cell's bound", ".xlsb",
         [](auto& p) { hostile::write_xlsb_long_text(p, kCellTextBound / 3 + 1, true); }, cell_b2},
        {"records of an unused type", ".xlsb", [](auto& p) { hostile::write_xlsb_unused_records(p, 2, 4u << 20); }, ""},
        {"a record of an unused type past what a record needs", ".xlsb",
         [](auto& p) { hostile::write_xlsb_unused_records(p, 1, kUnreadRecordBound + 1); },
         "record too large: record 2047 in xl/worksheets/sheet1.bin holds " + std::to_string(kUnreadRecordBound + 1) +
             " bytes, more than the " + std::to_string(kUnreadRecordBound) + " any workbook record needs"},
        {"one shared string past the count", ".xlsb",
         [](auto& p) { hostile::write_xlsb_empty_strings(p, kMaxCells + 1); },
         "shared strings too large: xl/sharedStrings.bin holds more than " + std::to_string(kMaxCells) + " strings"},
        {"compound header of an unknown sector size", ".xls",
         [](auto& p) { hostile::write_xls_bad_sector_size(p, 64u << 10); },
         "Falha abrindo XLSX: damaged workbook: the compound file header gives an unknown sector size"},
    });
}

// Repeats checked against the sheet before anything is gathered, and quotes of the
// file cut short.
TEST_F(HostileShapes, RepeatsAndQuotedTextAreRefusedShort) {
    auto reference = [](const std::string& letter, std::uint64_t letters) {
        return [=](const fs::path& path) {
            hostile::XlsxPackage package;
            package.sheet = hostile::sheet_with(
                {{"<row r=\"3\"><c r=\""}, {letter, letters}, {"\" t=\"inlineStr\"><is><t>x</t></is></c></row>"}});
            package.write(path);
        };
    };
    auto times = [](const std::string& text, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += text;
        return out;
    };
    check({
        {"a cell repeated past the sheet's columns", ".ods",
         [](auto& p) { hostile::write_ods_far_repeat(p, 16'777'213); },
         "cell outside the sheet limits (row 2, column 16385)"},
        {"a reference of 32 characters", ".xlsx", reference("A", 32), "bad cell reference " + times("A", 32)},
        {"a reference of 4,000 characters", ".xlsx", reference("A", 4'000),
         "bad cell reference " + times("A", 32) + "…"},
        {"a reference of CJK characters", ".xlsx", reference("中", 40), "bad cell reference " + times("中", 32) + "…"},
    });
}
