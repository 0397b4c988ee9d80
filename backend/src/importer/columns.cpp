/*
 * Maps a spreadsheet's header row onto import fields. normalize_header reduces each header cell to
 * a key of capital ASCII letters and digits, with accented Latin letters folded; header_field
 * matches the key against the alias table, then against looser patterns; find_import_columns keeps
 * the first column found for each field and for details; cell_text reads a trimmed cell of a
 * chosen column.
 */
#include "importer/columns.h"

#include "util/text.h"

#include <utility>

namespace importer {
namespace {

// The plain capital of an accented letter between U+00C0 and U+00FC, or 0.
char fold_latin1(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRuns[] = {{0xC0, 0xC4}, {0xC7, 0xC7}, {0xC8, 0xCB},
                                                              {0xCC, 0xCF}, {0xD2, 0xD6}, {0xD9, 0xDC}};
    static constexpr char kLetters[] = {'A', 'C', 'E', 'I', 'O', 'U'};
    // Example: "é" at U+00E9 shifts to U+00C9, inside the 0xC8 to 0xCB run, and gives "E"; a code
    // point between runs gives 0.
    if (c >= 0xE0) c -= 0x20;  // the small forms sit 0x20 above the capitals
    for (std::size_t i = 0; i < std::size(kRuns); ++i)
        if (c >= kRuns[i].first && c <= kRuns[i].second) return kLetters[i];
    return 0;
}

struct Alias {
    std::string_view key;
    Field field;
};

// Keys are already in normalize_header's form, so "Cód." matches COD and "Código de Barras"
// matches CODIGODEBARRAS.
constexpr Alias kAliases[] = {
    {"CODIGO", Field::code},
    {"COD", Field::code},
    {"REF", Field::code},
    {"REFERENCIA", Field::code},
    {"DESCRICAO", Field::description},
    {"MARCA", Field::brand},
    {"FABRICANTE", Field::brand},
    {"GRUPO", Field::group},
    {"TIPO", Field::group},
    {"GRUPODEPRODUTOS", Field::group},
    {"CATEGORIA", Field::category},
    {"LINHA", Field::category},
    {"LINHAVEICULO", Field::category},
    {"LINHADEVEICULO", Field::category},
    {"APLICACAO", Field::application},
    {"APLICACOES", Field::application},
    {"MONTADORA", Field::make},
    {"MONTADORAS", Field::make},
    {"VEICULO", Field::vehicles},
    {"VEICULOS", Field::vehicles},
    {"OEM", Field::oem},
    {"SIMILAR", Field::similar},
    {"SIMILARES", Field::similar},
    {"EAN", Field::ean_gtin},
    {"GTIN", Field::ean_gtin},
    {"EANGTIN", Field::ean_gtin},
    {"CODBARRAS", Field::ean_gtin},
    {"CODIGODEBARRAS", Field::ean_gtin},
    {"ALT", Field::altura},
    {"ALTURA", Field::altura},
    {"LARG", Field::largura},
    {"LARGURA", Field::largura},
    {"COMP", Field::comprimento},
    {"COMPR", Field::comprimento},
    {"COMPRIMENTO", Field::comprimento},
};

}  // namespace

std::string normalize_header(std::string_view text) {
    std::string key;
    for (std::size_t i = 0; i < text.size();) {
        // Header cells have been read this way from the start: an overlong accented
        // letter still folds.
        const auto decoded = util::text::next_code_point(text, i, util::text::Utf8Reading::by_lead_pattern);
        // Bytes that give no code point add nothing to the key.
        if (!decoded) continue;
        const char32_t c = *decoded;
        // Accented letters outside fold_latin1's runs are dropped, as are spaces and punctuation.
        if (c >= 0xC0 && c <= 0xFC) {
            if (char folded = fold_latin1(c)) key += folded;
        } else if (c >= 'a' && c <= 'z') {
            key += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            key += static_cast<char>(c);
        }
    }
    return key;
}

Field header_field(std::string_view key) {
    for (const auto& alias : kAliases)
        if (alias.key == key) return alias.field;
    // Looser matches apply only when no alias fits exactly: "EAN/GTIN do produto" normalizes to
    // EANGTINDOPRODUTO and still maps to ean_gtin, and "Altura (cm)" gives ALTURACM and altura.
    if (key.find("EANGTIN") != std::string_view::npos || key.find("CODIGODEBARRAS") != std::string_view::npos)
        return Field::ean_gtin;
    if (key.starts_with("ALTURA")) return Field::altura;
    if (key.starts_with("LARGURA")) return Field::largura;
    if (key.starts_with("COMPRIMENTO")) return Field::comprimento;
    return Field::ignore;
}

bool is_details_header(std::string_view key) {
    // These are substring tests, so any key containing DETAL, OBSERV or NOTA counts, while OBS
    // must match whole.
    return key.find("DETAL") != std::string_view::npos || key.find("OBSERV") != std::string_view::npos ||
           key == "OBS" || key.find("NOTA") != std::string_view::npos;
}

ImportColumns find_import_columns(const lib::spreadsheet::Row& header) {
    ImportColumns found;
    for (const auto& cell : header) {
        const std::string key = normalize_header(cell.text);
        const Field field = header_field(key);
        // A repeated header keeps its first column; the details test runs whatever field the cell
        // matched.
        if (field != Field::ignore && !found[field]) found[field] = cell.col;
        if (!found[Field::details] && is_details_header(key)) found[Field::details] = cell.col;
    }
    return found;
}

std::string cell_text(const lib::spreadsheet::Row& row, std::optional<std::uint32_t> column) {
    if (!column) return {};
    return std::string(util::text::trim(lib::spreadsheet::text_at(row, *column)));
}

}  // namespace importer
