// Finding the import's columns by the texts of the header row: each header is
// reduced to a match key of A-Z and 0-9 and compared with the Portuguese aliases.
#pragma once

#include "lib/spreadsheet/spreadsheet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace importer {

enum class Field : std::size_t {
    code,
    description,
    brand,
    group,
    category,
    application,
    make,
    vehicles,
    oem,
    similar,
    ean_gtin,
    altura,
    largura,
    comprimento,
    details,
    ignore,
};
inline constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::ignore);

// Accented A, C, E, I, O, U folded to the plain capital, a-z upper-cased, every
// other character dropped: "Cód. Barras" -> "CODBARRAS".
std::string normalize_header(std::string_view text);
// The field a match key names; details is never given here (see is_details_header).
Field header_field(std::string_view key);
// DETAL, OBSERV or NOTA anywhere in the key, or the key OBS.
bool is_details_header(std::string_view key);

// One optional column index per field, counted from the used range's first column.
struct ImportColumns {
    std::array<std::optional<std::uint32_t>, kFieldCount> columns{};

    std::optional<std::uint32_t> operator[](Field field) const { return columns[static_cast<std::size_t>(field)]; }
    std::optional<std::uint32_t>& operator[](Field field) { return columns[static_cast<std::size_t>(field)]; }
};

// The first header naming a field claims it; details goes to the first details header.
ImportColumns find_import_columns(const lib::spreadsheet::Row& header);

// The trimmed display text of a data row's cell; empty for an absent column or
// one beyond the row.
std::string cell_text(const lib::spreadsheet::Row& row, std::optional<std::uint32_t> column);

}  // namespace importer
