// read_image_base64 on a plain 200 KB photograph and on its .cimg twin, against
// two baselines timed in the same run: reading and Base64-encoding the file, and
// one PBKDF2-HMAC-SHA256 derivation with the .cimg parameters.
#include "bench_support.h"
#include "common/cimg_writer.h"
#include "common/files.h"
#include "common/isolated_folders.h"
#include "images/cimg.h"
#include "platform/shell_handle.h"
#include "shell/app_host.h"
#include "shell/command_table.h"
#include "util/base64.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "benchmark key";
constexpr std::size_t kPhotoBytes = 200 * 1024;

struct Fixture {
    test_support::IsolatedFolders folders{"images-bench-", {{"DESCRYPT_KEY", kKey}}};
    fs::path images_dir, plain_file;
    std::vector<std::uint8_t> photo;

    Fixture() {
        images_dir = folders.data_home() / "com.catalogo-tamvik" / "images";
        fs::create_directories(images_dir);

        photo.resize(kPhotoBytes);
        // The fixed seed makes the photograph the same bytes in every run.
        std::mt19937 random(7);
        for (auto& byte : photo) byte = static_cast<std::uint8_t>(random());
        const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        // Only the first bytes are overwritten by the signature; the rest of the 200 KB stays
        // random.
        std::copy(std::begin(signature), std::end(signature), photo.begin());
        plain_file = images_dir / "plain.png";
        test_support::write_file(plain_file, photo);
        // The sealed copy is built from the same bytes and key, so the two timed reads differ only
        // in the .cimg handling.
        test_support::write_file(images_dir / "sealed.png.cimg", test_support::make_cimg(photo, kKey, 3, 4));
    }
};

Fixture& fixture() {
    // Built once, on the first call; main calls fixture() before any benchmark runs, so writing
    // the files is never timed.
    static Fixture instance;
    return instance;
}

void call_read_image(benchmark::State& state, const char* path) {
    // Looked up once, outside the timed loop, so only entry->run is measured.
    const auto* entry = shell::command_table().find("read_image_base64");
    auto app = platform::ShellHandle::from_process(std::nullopt, nullptr);
    for (auto _ : state) {
        shell::Call call{"read_image_base64", nlohmann::json{{"pathOrRel", path}}, app, {}};
        auto reply = entry->run(call);
        // A failed reply marks the benchmark as errored with the reply's own text, so the timing
        // of a failed read is not reported as if it had succeeded.
        if (!reply.ok) state.SkipWithError(reply.error_text().c_str());
        benchmark::DoNotOptimize(reply);
    }
}

void BM_read_image_base64_plain(benchmark::State& state) { call_read_image(state, "plain.png"); }

// The same call with its reply written as the page receives it: what the event loop spends on
// one photograph of the print run.
void BM_read_image_base64_reply_text(benchmark::State& state) {
    const auto* entry = shell::command_table().find("read_image_base64");
    auto app = platform::ShellHandle::from_process(std::nullopt, nullptr);
    for (auto _ : state) {
        shell::Call call{"read_image_base64", nlohmann::json{{"pathOrRel", "plain.png"}}, app, {}};
        auto text = shell::encode_reply(entry->run(call));
        // The check covers only the start of the text, the form of a successful PNG reply, and
        // does not decode the payload.
        if (!text.starts_with(R"({"ok":true,"value":"data:image/png;base64,)")) state.SkipWithError("not read");
        benchmark::DoNotOptimize(text);
    }
}
// The file on disk is sealed.png.cimg, but the call names it sealed.png, as it does for the plain
// file.
void BM_read_image_base64_cimg(benchmark::State& state) { call_read_image(state, "sealed.png"); }

void BM_baseline_read_and_base64(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(fixture().plain_file, std::ios::binary);
        // The whole file is read inside the loop, so the baseline pays the same disk read as the
        // command.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto text = util::base64_encode(bytes);
        benchmark::DoNotOptimize(text);
    }
}

void BM_baseline_pbkdf2(benchmark::State& state) {
    // Only the salt's size is taken from the .cimg format; one derivation per iteration is the
    // floor a .cimg read cannot go below.
    std::array<std::uint8_t, images::kCimgSaltBytes> salt{};
    for (auto _ : state) {
        auto key = images::derive_cimg_key(kKey, salt);
        benchmark::DoNotOptimize(key);
    }
}

// Median of 20 single calls each.
BENCHMARK(BM_baseline_read_and_base64)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_read_image_base64_plain)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_read_image_base64_reply_text)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_baseline_pbkdf2)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_read_image_base64_cimg)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    fixture();
    bench_support::initialize_interleaved(argc, argv);
    // Medians are kept by wall-clock time, keyed by benchmark name.
    bench_support::MedianReporter reporter(bench_support::MedianReporter::Clock::real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    auto ratio = [&](const char* measured, const char* baseline, double goal) {
        // The guards come before m[...], since operator[] would insert a missing name, and a zero
        // baseline would divide by zero.
        if (!m.count(measured) || !m.count(baseline) || m[baseline] <= 0) return;
        // For example, 3.0 ms against a 1.2 ms baseline gives 2.50, which prints MISSED against
        // the 2.0 goal.
        double r = m[measured] / m[baseline];
        std::printf("%s / %s = %.2f (goal <= %.1f) %s\n", measured, baseline, r, goal, r <= goal ? "ok" : "MISSED");
    };
    ratio("BM_read_image_base64_plain", "BM_baseline_read_and_base64", 2.0);
    // The .cimg read is held to 1.2 times one key derivation, so anything beyond deriving the key
    // must stay small.
    ratio("BM_read_image_base64_cimg", "BM_baseline_pbkdf2", 1.2);
    benchmark::Shutdown();
    return 0;
}
