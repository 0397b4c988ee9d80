// read_image_base64 on a plain 200 KB photograph and on its .cimg twin, against
// two baselines timed in the same run: reading and Base64-encoding the file, and
// one PBKDF2-HMAC-SHA256 derivation with the .cimg parameters.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "bench_support.h"
#include "images/cimg.h"
#include "platform/shell_handle.h"
#include "shell/command_table.h"
#include "util/base64.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "benchmark key";
constexpr std::size_t kPhotoBytes = 200 * 1024;

struct Fixture {
    fs::path root, images_dir, plain_file;
    std::vector<std::uint8_t> photo;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "images-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (const char* dir : {"home", "data", "config", "work"}) fs::create_directories(root / dir);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("DESCRYPT_KEY", kKey, 1);
        fs::current_path(root / "work");
        images_dir = root / "data" / "com.catalogo-tamvik" / "images";
        fs::create_directories(images_dir);

        photo.resize(kPhotoBytes);
        std::mt19937 random(7);
        for (auto& byte : photo) byte = static_cast<std::uint8_t>(random());
        const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::copy(std::begin(signature), std::end(signature), photo.begin());
        plain_file = images_dir / "plain.png";
        write(plain_file, photo);
        write(images_dir / "sealed.png.cimg", seal(photo));
    }
    ~Fixture() {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root, ec);
    }

    static void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static std::vector<std::uint8_t> seal(const std::vector<std::uint8_t>& plain) {
        std::array<std::uint8_t, images::kCimgSaltBytes> salt{};
        std::array<std::uint8_t, images::kCimgNonceBytes> nonce{};
        salt.fill(3);
        nonce.fill(4);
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
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void call_read_image(benchmark::State& state, const char* path) {
    const auto* entry = shell::command_table().find("read_image_base64");
    auto app = platform::ShellHandle::from_process(std::nullopt, nullptr);
    for (auto _ : state) {
        shell::Call call{"read_image_base64", nlohmann::json{{"pathOrRel", path}}, app, {}};
        auto reply = entry->run(call);
        if (!reply.ok) state.SkipWithError(reply.error_text().c_str());
        benchmark::DoNotOptimize(reply);
    }
}

void BM_read_image_base64_plain(benchmark::State& state) { call_read_image(state, "plain.png"); }
void BM_read_image_base64_cimg(benchmark::State& state) { call_read_image(state, "sealed.png"); }

void BM_baseline_read_and_base64(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(fixture().plain_file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto text = util::base64_encode(bytes);
        benchmark::DoNotOptimize(text);
    }
}

void BM_baseline_pbkdf2(benchmark::State& state) {
    std::array<std::uint8_t, images::kCimgSaltBytes> salt{};
    for (auto _ : state) {
        auto key = images::derive_cimg_key(kKey, salt);
        benchmark::DoNotOptimize(key);
    }
}

// Median of 20 single calls each.
BENCHMARK(BM_baseline_read_and_base64)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_read_image_base64_plain)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_pbkdf2)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_read_image_base64_cimg)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    fixture();
    bench_support::initialize_interleaved(argc, argv);
    bench_support::MedianReporter reporter(bench_support::MedianReporter::Clock::real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    auto ratio = [&](const char* measured, const char* baseline, double goal) {
        if (!m.count(measured) || !m.count(baseline) || m[baseline] <= 0) return;
        double r = m[measured] / m[baseline];
        std::printf("%s / %s = %.2f (goal <= %.1f) %s\n", measured, baseline, r, goal, r <= goal ? "ok" : "MISSED");
    };
    ratio("BM_read_image_base64_plain", "BM_baseline_read_and_base64", 2.0);
    ratio("BM_read_image_base64_cimg", "BM_baseline_pbkdf2", 1.2);
    benchmark::Shutdown();
    return 0;
}
