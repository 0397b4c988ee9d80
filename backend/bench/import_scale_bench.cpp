// The import of one full sheet as the row count grows: 10,000, 100,000, 350,000
// and 1,048,575 products (the last is the spreadsheet programs' row limit with the
// header), 11 columns of catalogue text, as an xlsx with shared strings as office
// programs write them, as an xlsx of inline strings, and as an ods. Each import runs
// in a process of its own (this program again, with --import), so that its peak
// resident set is the import's alone.
//
// Prints, for each workbook, the median wall time, the time per row against the
// 100,000-row workbook of the same kind, the peak in MiB, and the most the readers
// held at once by their own count (the import's memory budget measures it; read in
// a process of its own with --reader-peak). The workbooks take a while to write, so
// they are kept in import-scale-workbooks/ beside this program's folder and written
// again only when missing.
//
//   import_scale_bench [--repetitions N] [--rows N[,N...]] [--kinds shared,inline,ods]
//   import_scale_bench --import WORKBOOK DB    (one import, the figure's subject)
//   import_scale_bench --reader-peak WORKBOOK  (the readers' own peak reading its first sheet)
#include "import_child.h"
#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/readers.h"
#include "process_bench.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kBaselineRows = 100'000;
constexpr int kVehicles = 5'000;
constexpr int kDescriptions = 40'000;
constexpr int kBrands = 300;
constexpr const char* kHeader[] = {"Código",   "Descrição", "Marca",     "Grupo", "Linha", "Montadora",
                                   "Veículos", "OEM",       "Similares", "EAN",   "Altura"};
constexpr const char* kGroups[] = {"FILTROS", "FREIOS", "SUSPENSÃO", "MOTOR", "ELÉTRICA", "ARREFECIMENTO"};
constexpr const char* kLines[] = {"LEVE", "PESADA", "UTILITÁRIO"};
constexpr const char* kMakes[] = {"VW / FIAT", "GM", "FORD / RENAULT", "FIAT", "HONDA / TOYOTA"};
constexpr const char* kParts[] = {"PASTILHA DE FREIO DIANTEIRA",
                                  "FILTRO DE ÓLEO",
                                  "AMORTECEDOR TRASEIRO",
                                  "JUNTA DO CABEÇOTE",
                                  "BOMBA D'ÁGUA",
                                  "VELA DE IGNIÇÃO",
                                  "CORREIA DENTADA"};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "import_scale_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string numbered(const char* prefix, long number) { return std::string(prefix).append(std::to_string(number)); }

// The texts of product row i (from 0); the last column is a number.
struct ProductRow {
    std::string cells[11];
};

std::string description(int d) {
    return std::string(kParts[d % std::size(kParts)]).append(" ").append(numbered("MOD ", d));
}
std::string vehicles(int v) {
    std::string text = numbered("MODELO", v).append(" 1.0 08/12, ");
    return text.append(numbered("MODELO", (v + 131) % kVehicles)).append(" 1.6 2013/");
}

ProductRow product_row(long i) {
    ProductRow row;
    row.cells[0] = numbered("C", 1'000'000 + i);
    row.cells[1] = description(static_cast<int>((i * 13) % kDescriptions));
    row.cells[2] = numbered("Marca ", i % kBrands);
    row.cells[3] = kGroups[i % std::size(kGroups)];
    row.cells[4] = kLines[i % std::size(kLines)];
    row.cells[5] = kMakes[i % std::size(kMakes)];
    row.cells[6] = vehicles(static_cast<int>((i * 7) % kVehicles));
    row.cells[7] = numbered("OEM-", 50'000'000 + i * 3);
    row.cells[8] = numbered("SIM-", 700'000 + i).append(" ").append(numbered("ALT-", 900'000 + i));
    row.cells[9] = std::to_string(7'890'000'000'000 + i);
    row.cells[10] = std::to_string(5 + i % 40).append(".5");
    return row;
}

void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '\'') out += "&apos;";
        else out += c;
    }
}

std::string cell_ref(int col, long row) { return std::string(1, static_cast<char>('A' + col)) + std::to_string(row); }

class FileWriter {
public:
    explicit FileWriter(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (!file_) fail("cannot write " + path.string());
    }
    ~FileWriter() { close(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    void put(std::string& text) {
        if (text.size() < (1 << 20)) return;
        flush(text);
    }
    void flush(std::string& text) {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail("write failed");
        text.clear();
    }
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

private:
    std::FILE* file_;
};

// The shared strings in a fixed order: the header, then the texts rows repeat
// (descriptions, brands, groups, lines, makes, vehicles), then the four texts each
// row has alone. A cell's index follows from its row, so no table of texts is held.
struct SharedIndex {
    long descriptions = std::size(kHeader);
    long brands = descriptions + kDescriptions;
    long groups = brands + kBrands;
    long lines = groups + static_cast<long>(std::size(kGroups));
    long makes = lines + static_cast<long>(std::size(kLines));
    long vehicles = makes + static_cast<long>(std::size(kMakes));
    long own = vehicles + kVehicles;  // then four a row: code, OEM, similar, EAN

    long of(long i, int col) const {
        switch (col) {
            case 0: return own + i * 4;
            case 1: return descriptions + (i * 13) % kDescriptions;
            case 2: return brands + i % kBrands;
            case 3: return groups + i % static_cast<long>(std::size(kGroups));
            case 4: return lines + i % static_cast<long>(std::size(kLines));
            case 5: return makes + i % static_cast<long>(std::size(kMakes));
            case 6: return vehicles + (i * 7) % kVehicles;
            case 7: return own + i * 4 + 1;
            case 8: return own + i * 4 + 2;
            default: return own + i * 4 + 3;
        }
    }
};

void write_shared_strings(const fs::path& path, long rows) {
    FileWriter out(path);
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    auto add = [&](std::string_view text) {
        xml += "<si><t>";
        append_escaped(xml, text);
        xml += "</t></si>";
        out.put(xml);
    };
    for (const char* name : kHeader) add(name);
    for (int d = 0; d < kDescriptions; ++d) add(description(d));
    for (int b = 0; b < kBrands; ++b) add(numbered("Marca ", b));
    for (const char* g : kGroups) add(g);
    for (const char* l : kLines) add(l);
    for (const char* m : kMakes) add(m);
    for (int v = 0; v < kVehicles; ++v) add(vehicles(v));
    for (long i = 0; i < rows; ++i) {
        const ProductRow row = product_row(i);
        for (int col : {0, 7, 8, 9}) add(row.cells[col]);
    }
    xml += "</sst>";
    out.flush(xml);
}

void write_sheet(const fs::path& path, long rows, bool shared) {
    FileWriter out(path);
    const SharedIndex index;
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:K)" +
        std::to_string(rows + 1) + R"("/><sheetData>)";
    auto text_cell = [&](int col, long r, long shared_index, std::string_view text) {
        xml += "<c r=\"" + cell_ref(col, r) + "\"";
        if (shared) {
            xml += " t=\"s\"><v>" + std::to_string(shared_index) + "</v></c>";
        } else {
            xml += " t=\"inlineStr\"><is><t>";
            append_escaped(xml, text);
            xml += "</t></is></c>";
        }
    };
    xml += R"(<row r="1">)";
    for (int col = 0; col < 11; ++col) text_cell(col, 1, col, kHeader[col]);
    xml += "</row>";
    for (long i = 0; i < rows; ++i) {
        const long r = i + 2;
        const ProductRow row = product_row(i);
        xml += "<row r=\"" + std::to_string(r) + "\">";
        for (int col = 0; col < 10; ++col) text_cell(col, r, index.of(i, col), row.cells[col]);
        xml += "<c r=\"" + cell_ref(10, r) + "\"><v>" + row.cells[10] + "</v></c></row>";
        out.put(xml);
    }
    xml += "</sheetData></worksheet>";
    out.flush(xml);
}

void add_entry(zip_t* archive, const char* name, zip_source_t* source) {
    if (!source) fail(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        fail(zip_strerror(archive));
    }
    // The fastest level: these files are written once, and their size is not the subject.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
}

void add_text(zip_t* archive, const char* name, const std::string& text) {
    add_entry(archive, name, zip_source_buffer(archive, text.data(), text.size(), 0));
}

// A package is written under a temporary name and renamed when whole, so that a cut
// run leaves no half file to be taken for a cached one.
zip_t* start_package(const fs::path& partial) {
    int code = 0;
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) fail("cannot create " + partial.string());
    return archive;
}

void finish_package(zip_t* archive, const fs::path& partial, const fs::path& path) {
    if (zip_close(archive) != 0) {
        const std::string error = zip_strerror(archive);
        zip_discard(archive);
        fail("cannot write " + partial.string() + ": " + error);
    }
    fs::rename(partial, path);
}

// Writes the workbook at `path` (through a temporary name, so that a cut run
// leaves no half file to be taken for a cached one).
void write_workbook(const fs::path& path, long rows, bool shared) {
    const fs::path work = path.string() + ".parts";
    fs::create_directories(work);
    write_sheet(work / "sheet1.xml", rows, shared);
    if (shared) write_shared_strings(work / "sharedStrings.xml", rows);
    const std::string types =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
        R"(</Types>)";
    const std::string root_rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
        R"(</Relationships>)";
    const std::string workbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                 R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                                 R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                                 R"(<sheets><sheet name="Produtos" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const std::string workbook_rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
        R"(</Relationships>)";

    const fs::path partial = path.string() + ".partial";
    zip_t* archive = start_package(partial);
    add_text(archive, "[Content_Types].xml", types);
    add_text(archive, "_rels/.rels", root_rels);
    add_text(archive, "xl/workbook.xml", workbook);
    add_text(archive, "xl/_rels/workbook.xml.rels", workbook_rels);
    add_entry(archive, "xl/worksheets/sheet1.xml", zip_source_file(archive, (work / "sheet1.xml").c_str(), 0, -1));
    if (shared)
        add_entry(archive, "xl/sharedStrings.xml",
                  zip_source_file(archive, (work / "sharedStrings.xml").c_str(), 0, -1));
    finish_package(archive, partial, path);
    fs::remove_all(work);
}

std::string ods_cell(std::string_view text) {
    std::string xml = R"(<table:table-cell office:value-type="string"><text:p>)";
    append_escaped(xml, text);
    return xml + "</text:p></table:table-cell>";
}

// The same sheet as an OpenDocument spreadsheet; the last column a float.
void write_ods(const fs::path& path, long rows) {
    const fs::path work = path.string() + ".parts";
    fs::create_directories(work);
    {
        FileWriter out(work / "content.xml");
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                          R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                          R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                          R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3">)"
                          R"(<office:body><office:spreadsheet><table:table table:name="Produtos"><table:table-row>)";
        for (const char* name : kHeader) xml += ods_cell(name);
        xml += "</table:table-row>";
        for (long i = 0; i < rows; ++i) {
            const ProductRow row = product_row(i);
            xml += "<table:table-row>";
            for (int col = 0; col < 10; ++col) xml += ods_cell(row.cells[col]);
            xml += R"(<table:table-cell office:value-type="float" office:value=")" + row.cells[10] + R"("><text:p>)" +
                   row.cells[10] + "</text:p></table:table-cell></table:table-row>";
            out.put(xml);
        }
        xml += "</table:table></office:spreadsheet></office:body></office:document-content>";
        out.flush(xml);
    }
    const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    const fs::path partial = path.string() + ".partial";
    zip_t* archive = start_package(partial);
    add_text(archive, "mimetype", mimetype);
    add_entry(archive, "content.xml", zip_source_file(archive, (work / "content.xml").c_str(), 0, -1));
    finish_package(archive, partial, path);
    fs::remove_all(work);
}

// Reads the first sheet as open_workbook does, under a budget that refuses nothing,
// and prints the most the readers held at once by their own count.
int reader_peak(const fs::path& workbook) {
    namespace detail = lib::spreadsheet::detail;
    auto budget = std::make_shared<detail::MemoryBudget>(UINT64_MAX);
    detail::BudgetScope scope(budget);
    const lib::spreadsheet::Limits limits;
    auto opened =
        workbook.extension() == ".ods" ? detail::open_ods(workbook, limits) : detail::open_ooxml(workbook, limits);
    if (!opened) fail(opened.error());
    auto range = (*opened)->read_sheet(0);
    if (!range) fail(range.error());
    std::printf("%llu\n", static_cast<unsigned long long>(budget->peak()));
    return 0;
}

double reader_peak_mib(const fs::path& self, const fs::path& workbook) {
    const fs::path output = fs::temp_directory_path() / ("reader-peak-" + std::to_string(getpid()));
    const auto run = bench_process::run({self.string(), "--reader-peak", workbook.string()}, output.string());
    const std::string text = bench_process::file_text(output.string());
    std::error_code ec;
    fs::remove(output, ec);
    return run.ok ? std::strtod(text.c_str(), nullptr) / (1 << 20) : -1;
}

std::vector<long> parse_rows(const char* list) {
    std::vector<long> rows;
    for (const char* p = list; *p;) {
        char* end = nullptr;
        rows.push_back(std::strtol(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p) fail("bad --rows");
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--import") return bench_import::import_once(argv[2], argv[3]);
    if (argc == 3 && std::string_view(argv[1]) == "--reader-peak") return reader_peak(argv[2]);
    int repetitions = 3;
    std::vector<long> sizes = {10'000, kBaselineRows, 350'000, 1'048'575};
    std::string kinds = "shared,inline,ods";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string_view(argv[i]) == "--repetitions") repetitions = std::atoi(argv[i + 1]);
        else if (std::string_view(argv[i]) == "--rows") sizes = parse_rows(argv[i + 1]);
        else if (std::string_view(argv[i]) == "--kinds") kinds = argv[i + 1];
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path cache = self.parent_path().parent_path() / "import-scale-workbooks";
    fs::create_directories(cache);

    struct Case {
        long rows;
        std::string kind;
        fs::path workbook;
        bench_process::Medians figures;
        double reader_mib = -1;
    };
    std::vector<Case> cases;
    for (const std::string kind : {"shared", "inline", "ods"}) {
        if (("," + kinds + ",").find("," + kind + ",") == std::string::npos) continue;
        for (long rows : sizes) {
            const fs::path workbook =
                cache / (std::to_string(rows) + "-" + kind + (kind == "ods" ? "-v1.ods" : "-v1.xlsx"));
            if (!fs::exists(workbook)) {
                std::fprintf(stderr, "writing %s ...\n", workbook.c_str());
                if (kind == "ods") write_ods(workbook, rows);
                else write_workbook(workbook, rows, kind == "shared");
            }
            cases.push_back({rows, kind, workbook, {}});
        }
    }

    // Named for this run, so that two runs sharing the cached workbooks do not meet.
    const std::string db = (cache / ("import-" + std::to_string(getpid()) + ".db")).string();
    for (auto& c : cases) {
        // The largest sheets run fewer times: each takes minutes.
        const int runs = c.rows > kBaselineRows ? 1 : repetitions;
        c.figures = bench_process::interleaved({{self.string(), "--import", c.workbook.string(), db}}, runs).front();
        c.reader_mib = reader_peak_mib(self, c.workbook);
        std::fprintf(stderr, "%s: %.1f s, %.0f MiB, readers %.0f MiB%s\n", c.workbook.filename().c_str(),
                     c.figures.seconds, c.figures.peak_mib, c.reader_mib, c.figures.ok ? "" : " (refused)");
    }
    std::error_code ec;
    fs::remove(db, ec);

    std::printf("\n%-10s %-8s %10s %12s %12s %10s %14s\n", "products", "kind", "wall s", "us / row", "/ 100k",
                "peak MiB", "readers MiB");
    for (const auto& c : cases) {
        double baseline = -1;
        for (const auto& b : cases)
            if (b.rows == kBaselineRows && b.kind == c.kind && b.figures.ok)
                baseline = b.figures.seconds / kBaselineRows;
        const double per_row = c.figures.seconds / static_cast<double>(c.rows);
        std::printf("%-10ld %-8s %10.2f %12.1f %12.2f %10.1f %14.1f%s\n", c.rows, c.kind.c_str(), c.figures.seconds,
                    per_row * 1e6, baseline > 0 ? per_row / baseline : 0.0, c.figures.peak_mib, c.reader_mib,
                    c.figures.ok ? "" : "  REFUSED");
    }
    return 0;
}
