// The workbook readers behind open_workbook, one per container kind, and the
// package relationships the two OOXML readers share.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/spreadsheet/spreadsheet.h"
#include "lib/spreadsheet/zip_xml.h"

namespace platform::spreadsheet::detail {

util::Result<std::unique_ptr<Workbook>> open_ooxml(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_xlsb(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_ods(const std::filesystem::path& path, const Limits& limits);
util::Result<std::unique_ptr<Workbook>> open_xls(const std::filesystem::path& path, const Limits& limits);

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

struct SheetEntry {
    std::string name;
    std::string part;  // empty when the relationship is missing
};

}  // namespace platform::spreadsheet::detail
