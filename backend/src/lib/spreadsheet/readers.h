// The workbook readers behind open_workbook, one per container kind, how the three
// ZIP readers are opened, and the package steps the two OOXML readers share.
#pragma once

#include "lib/spreadsheet/spreadsheet.h"
#include "lib/spreadsheet/zip_xml.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lib::spreadsheet::detail {

util::Result<std::unique_ptr<Workbook>> open_ooxml(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_xlsb(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_ods(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path, const Limits& limits);
// The binary workbook held in `file` (the whole compound file).
util::Result<std::unique_ptr<Workbook>> read_xls(std::string_view file, const Limits& limits);

// Opens the ZIP package at `path` and loads a `Reader` over it: Reader(ZipArchive,
// const Limits&), then Reader::load(), which reads the sheet list. The first refusal
// of the two is the answer.
template <class Reader>
util::Result<std::unique_ptr<Workbook>> open_zip_workbook(const std::filesystem::path& path, const Limits& limits) {
    UTIL_ASSIGN_OR_RETURN(auto archive, ZipArchive::open(path));
    auto workbook = std::make_unique<Reader>(std::move(archive), limits);
    UTIL_TRY(workbook->load());
    return std::unique_ptr<Workbook>(std::move(workbook));
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // a part name from the package root
};

// The relationships of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" -> "_rels/.rels");
// none when the package has no such file.
util::Result<std::vector<Relationship>> read_relationships(const ZipArchive& archive, const std::string& part,
                                                           const Limits& limits);
// The target of the first relationship whose type ends with "/" + kind; empty when none.
std::string target_of_kind(const std::vector<Relationship>& rels, std::string_view kind);
// The target of the relationship with this id (the last, should the id repeat); empty when none.
std::string target_of_id(const std::vector<Relationship>& rels, std::string_view id);
// The workbook part of an OOXML package: the one the root relationships name as the
// office document, or `fallback` when they name none; refused unless the package holds it.
util::Result<std::string> find_workbook_part(const ZipArchive& archive, const std::string& fallback,
                                             const Limits& limits);

// The parts an OOXML workbook names through its relationships.
struct WorkbookParts {
    std::vector<std::string> sheets;     // in sheet order; empty where the relationship is missing
    std::string shared_strings, styles;  // empty when the workbook names none
};
// The parts named by the relationships of `workbook`, each sheet's by its relationship id.
util::Result<WorkbookParts> read_workbook_parts(const ZipArchive& archive, const std::string& workbook,
                                                const std::vector<std::string>& sheet_rel_ids, const Limits& limits);

// What the two OOXML readers (XML parts and binary parts) share: the package, the
// sheets' names and parts, and a sheet read only after the shared strings and styles
// have been, once.
class OoxmlPackageWorkbook : public Workbook {
public:
    OoxmlPackageWorkbook(ZipArchive archive, const Limits& limits) : archive_(std::move(archive)), limits_(limits) {}

    const std::vector<std::string>& sheet_names() const override { return names_; }
    // Refused when the workbook has no such sheet or the package lacks its part; the shared
    // parts are read before the first sheet.
    util::Result<SheetRange> read_sheet(std::size_t index) final;

protected:
    // Reads the shared strings and styles that parts_ names.
    virtual util::Status load_shared() = 0;
    // Reads a sheet whose part the package holds.
    virtual util::Result<SheetRange> read_sheet_part(const std::string& part) = 0;

    ZipArchive archive_;
    Limits limits_;
    std::vector<std::string> names_;
    WorkbookParts parts_;
    bool date1904_ = false;

private:
    bool shared_loaded_ = false;
};

}  // namespace lib::spreadsheet::detail
