// The print commands on a 5000-product selection, each against a baseline timed
// in the same run: the print query with its image work against the bare query,
// the parallel decryption of 16 encrypted photographs against resolving them one
// after another on the calling thread, and the spreadsheet export against
// building the same package in memory from ready rows (which is mostly deflate
// at the ZIP library's default level).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "bench_support.h"
#include "catalog/catalog.h"
#include "images/cimg.h"
#include "images/images.h"
#include "platform/shell_handle.h"
#include "print/excel_export.h"
#include "print/print.h"
#include "print/print_images.h"
#include "print/print_query.h"
#include "print/xlsx_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "benchmark key";
constexpr int kProducts = 5000;
constexpr int kSealed = 16;

std::vector<std::uint8_t> seal(const std::vector<std::uint8_t>& plain) {
    std::array<std::uint8_t, images::kCimgSaltBytes> salt{};
    std::array<std::uint8_t, images::kCimgNonceBytes> nonce{};
    salt.fill(5);
    nonce.fill(6);
    auto key = images::derive_cimg_key(kKey, salt);
    std::vector<std::uint8_t> out = {'C', 'I', 'M', 'G', 1};
    out.insert(out.end(), salt.begin(), salt.end());
    out.insert(out.end(), nonce.begin(), nonce.end());
    std::vector<std::uint8_t> body(plain.size());
    std::array<std::uint8_t, images::kCimgTagBytes> tag{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
    EVP_EncryptUpdate(ctx, body.data(), &len, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, body.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data());
    EVP_CIPHER_CTX_free(ctx);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Fixture {
    fs::path root, data_dir, images_dir;
    platform::ShellHandle app = platform::ShellHandle::from_process(std::nullopt, nullptr);
    std::vector<std::string> sealed;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "print-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (const char* dir : {"home", "data", "config", "work"}) fs::create_directories(root / dir);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("DESCRYPT_KEY", kKey, 1);
        fs::current_path(root / "work");
        data_dir = root / "data" / catalog::kAppIdentifier;
        images_dir = data_dir / "images";
        app = platform::ShellHandle::from_process(std::nullopt, nullptr);

        const std::string photo = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4000, 'p');
        std::string sql = "BEGIN; INSERT INTO brands(id, name) VALUES (1, 'ACME');";
        for (int v = 1; v <= 50; ++v)
            sql += "INSERT INTO vehicles(id, name, make, category) VALUES (" + std::to_string(v) + ", 'MODELO" +
                   std::to_string(v) + " 1.0 10/14', 'MARCA" + std::to_string(v % 7) + "', 'LEVE');";
        for (int p = 1; p <= kProducts; ++p) {
            const auto id = std::to_string(p);
            sql += "INSERT INTO products(id, brand_id, code, description, pgroup, similar, details) VALUES (" + id +
                   ", 1, 'C-" + id + "', 'Peca " + id + "', 'GRUPO" + std::to_string(p % 40) +
                   "', 'REF:A" + id + ", B" + id + "', 'detalhes');";
            for (int k = 0; k < 3; ++k)
                sql += "INSERT INTO product_vehicles VALUES (" + id + ", " + std::to_string((p + k * 17) % 50 + 1) + ");";
            sql += "INSERT INTO images(product_id, filename) VALUES (" + id + ", 'fotos/" + id + ".png');";
            write(images_dir / "fotos" / (id + ".png"), photo);
        }
        sql += "COMMIT;";
        fs::create_directories(data_dir);
        auto db = catalog::open_catalog_db(data_dir / "catalog.db");
        if (!db || !catalog::ensure_schema(*db) || !db->exec(sql)) std::abort();

        const auto bytes = seal(std::vector<std::uint8_t>(photo.begin(), photo.end()));
        for (int i = 0; i < kSealed; ++i) {
            sealed.push_back("cripto/" + std::to_string(i) + ".png");
            write(images_dir / (sealed.back() + ".cimg"), std::string(bytes.begin(), bytes.end()));
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root, ec);
    }
    void clear_print_cache() const {
        std::error_code ec;
        fs::remove_all(data_dir / "print-cache", ec);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

print::PrintCatalogParams selection() {
    print::PrintCatalogParams params;
    params.limit = 5000;
    return params;
}

void BM_get_print_catalog_5000(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = print::get_print_catalog_cmd(fixture().app, selection());
        if (!rows || rows->size() != kProducts) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_baseline_print_query_5000(benchmark::State& state) {
    for (auto _ : state) {
        auto db = catalog::open_catalog_db(fixture().data_dir / "catalog.db");
        auto rows = print::query_print_rows(*db, selection());
        benchmark::DoNotOptimize(rows);
    }
}

std::vector<print::PrintRow> sealed_rows() {
    std::vector<print::PrintRow> rows;
    for (const auto& text : fixture().sealed) {
        print::PrintRow row;
        row.image = text;
        rows.push_back(row);
    }
    return rows;
}

void BM_print_images_16_cimg_workers(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fixture().clear_print_cache();
        auto rows = sealed_rows();
        state.ResumeTiming();
        print::prepare_print_images(rows, fixture().app);
        if (!rows.back().image) state.SkipWithError("not decrypted");
    }
}

void BM_baseline_16_cimg_one_thread(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fixture().clear_print_cache();
        state.ResumeTiming();
        for (const auto& text : fixture().sealed) {
            auto path = images::resolve_print_image(fixture().app, text);
            if (!path) state.SkipWithError(path.error().c_str());
        }
    }
}

void BM_export_excel_5000(benchmark::State& state) {
    const auto path = (fixture().root / "work" / "lista.xlsx").string();
    for (auto _ : state) {
        auto result = print::export_print_excel_cmd(fixture().app, selection(), path);
        if (!result || result->rows != kProducts) state.SkipWithError("wrong answer");
    }
}

void BM_baseline_xlsx_package_5000(benchmark::State& state) {
    print::SheetRows rows = {{"CODIGO", "LINHA", "GRUPO", "VEICULOS", "DETALHES", "SIMILARES"}};
    for (int p = 1; p <= kProducts; ++p) {
        const auto id = std::to_string(p);
        rows.push_back({"C-" + id, "LEVE", "GRUPO" + std::to_string(p % 40), "MODELO1 1.0 10/14\nMODELO18 1.0 10/14",
                        "detalhes", "A" + id + " B" + id});
    }
    for (auto _ : state) {
        auto package = print::xlsx_package(rows);
        benchmark::DoNotOptimize(package);
    }
}

BENCHMARK(BM_baseline_print_query_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_get_print_catalog_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_16_cimg_one_thread)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_print_images_16_cimg_workers)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_xlsx_package_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_export_excel_5000)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    fixture();
    bench_support::initialize_interleaved(argc, argv);
    bench_support::MedianReporter reporter(bench_support::MedianReporter::Clock::real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    auto ratio = [&](const char* measured, const char* baseline) {
        if (!m.count(measured) || !m.count(baseline) || m[baseline] <= 0) return;
        std::printf("%s / %s = %.2f\n", measured, baseline, m[measured] / m[baseline]);
    };
    ratio("BM_get_print_catalog_5000", "BM_baseline_print_query_5000");
    ratio("BM_print_images_16_cimg_workers", "BM_baseline_16_cimg_one_thread");
    ratio("BM_export_excel_5000", "BM_baseline_xlsx_package_5000");
    benchmark::Shutdown();
    return 0;
}
