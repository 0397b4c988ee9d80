/*
 * Tests how the importer maps a header row to fields. `normalize_header` reduces a header to an
 * upper-case key of ASCII letters and digits. `header_field` maps one key to a `Field`.
 * `find_import_columns` picks each field's column from a whole header row, and `cell_text` reads a
 * row's trimmed text by column. Cases cover accent folding, malformed UTF-8, alias, prefix and
 * contained-key matching, and the first-header-wins rule.
 */
#include "importer/columns.h"

#include "lib/spreadsheet/zip_fixture.h"

#include <gtest/gtest.h>

namespace {

using importer::Field;
using lib::spreadsheet::Cell;

// The header's cells, their texts held by `texts`.
std::vector<Cell> header_row(const std::vector<std::string>& texts) {
    // Empty texts are skipped, but their index still advances. Each cell's column is therefore its
    // position in `texts`, and gaps in a header count.
    std::vector<Cell> row;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (!texts[i].empty()) row.push_back({static_cast<std::uint32_t>(i), texts[i]});
    return row;
}

TEST(ImportColumns, NormalizeHeaderFoldsAccentsAndKeepsOnlyLettersAndDigits) {
    struct Case {
        const char* text;
        const char* key;
    };
    // Only the listed Latin-1 vowels and `ç` fold, and every other non-ASCII letter is dropped.
    // `Nº` keeps just `N`. In the last case `0xFF` and the cut-off `0xC3` vanish, as does `(`,
    // leaving `AB`.
    const Case cases[] = {
        {"Código", "CODIGO"},
        {"Cód. Barras", "CODBARRAS"},
        {"EAN/GTIN", "EANGTIN"},
        {"Linha de Veículo", "LINHADEVEICULO"},
        {"Altura (cm)", "ALTURACM"},
        {"descrição", "DESCRICAO"},
        {"DESCRIÇÃO", "DESCRICAO"},
        {"Descricao", "DESCRICAO"},
        {"Nº", "N"},
        {" -- / * ", ""},
        {"ÀÁÂÃÄàáâãäÇçÈÉÊËèéêëÌÍÎÏìíîïÒÓÔÕÖòóôõöÙÚÛÜùúûü", "AAAAAAAAAACCEEEEEEEEIIIIIIIIOOOOOOOOOOUUUUUUUU"},
        {"ÅÆÑØÝßÐÞ×åæñøýÿðþ÷", ""},
        {"Ａ１ ĀĆ", ""},  // full-width and other accented letters are dropped, not folded
        {"\xff\xc3(ab", "AB"},
    };
    for (const auto& c : cases) EXPECT_EQ(importer::normalize_header(c.text), c.key) << c.text;
}

// Header bytes are decoded by their lead byte's pattern alone, so an overlong form
// of an accented letter still folds; a byte of no pattern or a cut-off sequence is
// dropped and reading goes on at the next byte.
TEST(ImportColumns, NormalizeHeaderDecodesBytesByTheLeadBytesPattern) {
    // Worked example: `C1 81` has lead payload `00001` and continuation `000001`, which gives
    // `(1<<6)|1 = 65`, the letter `A`. Likewise `E0 83 89` gives `(3<<6)|9 = 201`, which is U+00C9
    // and folds to `E`.
    const std::pair<std::string, std::string> cases[] = {
        {"\xC1\x81", "A"},                           // an overlong 'A'
        {"\xE0\x83\x89", "E"},                       // an overlong U+00C9
        {"\xC0\x80x", "X"},                          // an overlong NUL
        {"\xED\xA0\x80z", "Z"},                      // a surrogate decodes and is dropped
        {"\xF4\x90\x80\x80\xF7\xBF\xBF\xBFq", "Q"},  // past U+10FFFF
        {"\xC3x", "X"},                              // a bad continuation byte costs only the lead
        {"a\xE2\x82", "A"},                          // cut off at the end
        {"\xE2\x82\xC3\xA9", "E"},                   // cut off before a letter
        {"\x80\xBF\xF8\xFE\xFFq", "Q"},              // continuation and patternless bytes alone
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(importer::normalize_header(text), key) << text;
}

TEST(ImportColumns, HeaderFieldByAliasesPrefixesAndContainedKeys) {
    struct Case {
        const char* key;
        Field field;
    };
    // Exact aliases such as `COD`, `REF`, `FABRICANTE` and `TIPO` match. So do keys beginning with
    // a full word such as `LINHA`, `ALTURA`, `LARGURA` or `COMPRIMENTO`, and keys containing an
    // EAN/GTIN or bar-code word anywhere. `ALTURAEANGTIN` becomes `ean_gtin`, so the contained key
    // wins over the `ALTURA` prefix. Near misses such as `CODIGOX`, `ALTU` and `COMPRIMENT` are
    // ignored.
    const Case cases[] = {
        {"CODIGO", Field::code},
        {"COD", Field::code},
        {"REF", Field::code},
        {"REFERENCIA", Field::code},
        {"DESCRICAO", Field::description},
        {"MARCA", Field::brand},
        {"FABRICANTE", Field::brand},
        {"TIPO", Field::group},
        {"GRUPODEPRODUTOS", Field::group},
        {"LINHA", Field::category},
        {"LINHAVEICULO", Field::category},
        {"APLICACOES", Field::application},
        {"MONTADORAS", Field::make},
        {"VEICULO", Field::vehicles},
        {"OEM", Field::oem},
        {"SIMILAR", Field::similar},
        {"GTIN", Field::ean_gtin},
        {"CODBARRAS", Field::ean_gtin},
        {"CODIGODEBARRAS", Field::ean_gtin},
        {"XEANGTINY", Field::ean_gtin},
        {"NOVOCODIGODEBARRAS", Field::ean_gtin},
        {"ALTURAEANGTIN", Field::ean_gtin},
        {"ALT", Field::altura},
        {"ALTURACM", Field::altura},
        {"LARG", Field::largura},
        {"LARGURAMM", Field::largura},
        {"COMPR", Field::comprimento},
        {"COMPRIMENTOTOTAL", Field::comprimento},
        {"CODIGOX", Field::ignore},
        {"EANX", Field::ignore},
        {"CODBARRASX", Field::ignore},
        {"ALTU", Field::ignore},
        {"LARGX", Field::ignore},
        {"COMPX", Field::ignore},
        {"COMPRIMENT", Field::ignore},
        {"DESCRICAODETALHADA", Field::ignore},
        {"N", Field::ignore},
        {"", Field::ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(importer::header_field(c.key), c.field) << c.key;
}

TEST(ImportColumns, FindImportColumnsFirstHeaderWinsAndDetailsByItsOwnRule) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::vector<std::pair<Field, std::optional<std::uint32_t>>> expected;
    };
    // Columns are zero-based, and `nullopt` means no header matched. `Código de Barras` counts as
    // `ean_gtin`, which leaves `code` unset. `Descrição Detalhada` is ignored by `header_field`,
    // yet `find_import_columns` takes it as `details` under its own rule, along with `Observação`,
    // `Notas` and `obs.`.
    const Case cases[] = {
        {"every field",
         {"Código", "Descrição", "Marca", "Grupo", "Linha", "Aplicação", "Montadora", "Veículos", "OEM", "Similares",
          "EAN", "Altura (cm)", "Largura (cm)", "Comprimento (cm)", "Observações"},
         {{Field::code, 0},
          {Field::description, 1},
          {Field::brand, 2},
          {Field::group, 3},
          {Field::category, 4},
          {Field::application, 5},
          {Field::make, 6},
          {Field::vehicles, 7},
          {Field::oem, 8},
          {Field::similar, 9},
          {Field::ean_gtin, 10},
          {Field::altura, 11},
          {Field::largura, 12},
          {Field::comprimento, 13},
          {Field::details, 14}}},
        {"first of two code headers, gaps counted",
         {"", "Código", "", "Ref", "Descrição"},
         {{Field::code, 1}, {Field::description, 4}, {Field::brand, std::nullopt}}},
        {"bar code and type",
         {"Código de Barras", "Tipo", "Nº", "Descricao"},
         {{Field::code, std::nullopt}, {Field::ean_gtin, 0}, {Field::group, 1}, {Field::description, 3}}},
        {"detailed description is details, not description",
         {"COD", "Descrição Detalhada"},
         {{Field::code, 0}, {Field::description, std::nullopt}, {Field::details, 1}}},
        {"first details header wins", {"Detalhes", "Observação", "Obs"}, {{Field::details, 0}}},
        {"notes and obs are details", {"Notas Fiscais"}, {{Field::details, 0}}},
        {"obs alone", {"x", "obs."}, {{Field::details, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto columns = importer::find_import_columns(header_row(c.headers));
        // The returned columns are indexed by `Field` directly. The field number is streamed so a
        // failing case names its field.
        for (const auto& [field, column] : c.expected) EXPECT_EQ(columns[field], column) << static_cast<int>(field);
    }
}

TEST(ImportColumns, CellTextTrimsAndIsEmptyOutsideTheRow) {
    // Non-breaking and em spaces are trimmed like ASCII spaces and tabs. A column with no cell
    // (1), one past the row (9) or no column at all all read as `""`.
    const std::vector<Cell> row{{0, "  A1 \t"}, {2, "\u00a0C\u2003"}};
    EXPECT_EQ(importer::cell_text(row, 0), "A1");
    EXPECT_EQ(importer::cell_text(row, 1), "");
    EXPECT_EQ(importer::cell_text(row, 2), "C");
    EXPECT_EQ(importer::cell_text(row, 9), "");
    EXPECT_EQ(importer::cell_text(row, std::nullopt), "");
}

}  // namespace
