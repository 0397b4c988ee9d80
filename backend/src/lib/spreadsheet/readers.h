// The workbook readers behind open_workbook, one per container kind, and the
// package relationships the two OOXML readers share.
#pragma once

#include "lib/spreadsheet/spreadsheet.h"
#include "lib/spreadsheet/zip_xml.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lib::spreadsheet::detail {

util::Result<std::unique_ptr<Workbook>> open_ooxml(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_xlsb(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_ods(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path, const Limits& limits);
// The binary workbook held in `file` (the whole compound file).
util::Result<std::unique_ptr<Workbook>> read_xls(std::string_view file, const Limits& limits);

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
// Fails unless sheet `index` of `parts` (named by `names`) names a part the package holds.
util::Status check_sheet_part(const ZipArchive& archive, const std::vector<std::string>& parts,
                              const std::vector<std::string>& names, std::size_t index);

struct SheetEntry {
    std::string name;
    std::string part;  // empty when the relationship is missing
};

}  // namespace lib::spreadsheet::detail
