// Saving a PDF, against baselines timed in the same run: a 35 MB PDF saved through
// its command against decoding and writing it. After the table, the memory the save
// needs at its peak (all resident pages, and the anonymous ones), measured in a
// child process.
//
// Then the floor a user would pick, beside the figure it replaces: save_pdf_base64
// of a real PDF of photographs through the bridge host, the whole call timed from
// curl's start to its end, against `base64 -d` of the same text into a file.
#include "common/bridge_host_process.h"
#include "print_fixture.h"
#include "process_bench.h"
#include "util/base64.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace print_bench;

// 26u << 20 is 27,262,144 bytes, which at four Base64 characters per three bytes becomes
// 36,349,528 characters of text.
constexpr std::size_t kPdfBytes = 26u << 20;  // 34.6 MB as Base64

// The folders with a page's request to save a PDF of kPdfBytes.
struct PdfFixture : BenchFolders {
    std::string pdf_request;  // {"cmd":"save_pdf_base64","payload":{...}} as the page sends it

    // Only the size of the PDF matters here: a header padded with 'x' up to kPdfBytes. It is
    // encoded once, so no benchmark times the encoding.
    PdfFixture() {
        std::string pdf = "%PDF-1.7\n";
        pdf.resize(kPdfBytes, 'x');
        // The request ends with the three characters "}}, which the baseline relies on when it
        // cuts the Base64 text out.
        pdf_request = R"({"cmd":"save_pdf_base64","payload":{"path":")" + (folders.work() / "catalogo.pdf").string() +
                      R"(","dataBase64":")" + util::base64_encode(pdf) + R"("}})";
    }
};

// A function-local static is built on the first call and shared by both benchmarks, the peak case
// and the host report. main calls it first so that building it is never timed.
PdfFixture& pdf_fixture() {
    static PdfFixture instance;
    return instance;
}

// Taking the request by rvalue forces each caller to pass a fresh copy, so every call pays for the
// copy as the host would for the body it has read.
std::string page_call(std::string&& request) { return page_call_on(pdf_fixture().app, std::move(request)); }

void BM_save_pdf_base64_35mb(benchmark::State& state) {
    // Any reply other than exactly this text, an error reply included, marks the repetition as
    // failed.
    for (auto _ : state)
        if (page_call(std::string(pdf_fixture().pdf_request)) != R"({"ok":true,"value":null})")
            state.SkipWithError("not saved");
}

// Decoding the same text and writing the bytes, with nothing else.
void BM_baseline_decode_and_write_35mb(benchmark::State& state) {
    const auto& request = pdf_fixture().pdf_request;
    // "dataBase64" is 10 characters, and the quote, colon and quote after it make 13, so start
    // lands on the first Base64 character. The length drops the closing "}} at the end.
    const auto start = request.find("dataBase64") + 13;
    const std::string_view text(request.data() + start, request.size() - start - 3);
    const auto path = pdf_fixture().folders.work() / "direto.pdf";
    for (auto _ : state) {
        // Decoding, creating the file and writing it are all inside the timed loop, matching what
        // the command itself has to do.
        auto bytes = util::base64_decode_strict(text);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes->data(), 1, bytes->size(), file);
        std::fclose(file);
    }
}

// Each repetition is a single save, run five times, and only the aggregates are reported. The two
// registrations share these settings, so main's ratio compares like with like.
BENCHMARK(BM_baseline_decode_and_write_35mb)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_save_pdf_base64_35mb)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

using bench_process::file_text;

// --- save_pdf_base64 of a PDF of photographs through the bridge host ---------------

constexpr int kPhotographs = 24;  // about 1.7 MB each: a 40 MB document

// The width and height of a JPEG from its frame header, or {0, 0}.
std::pair<int, int> jpeg_size(const std::string& jpeg) {
    // Reading starts at 2, just past the two-byte start marker. Each segment holds 0xFF, a marker
    // byte and a big-endian length that counts itself but not the two marker bytes. The bound
    // keeps bytes at+0 to at+8 readable.
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        // A byte other than 0xFF where a marker should be, such as entropy-coded data, ends the
        // search with {0, 0}.
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return {0, 0};
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        // These are the frame markers from 0xC0 to 0xCF, without 0xC4, 0xC8 and 0xCC. In a frame,
        // bytes 5 and 6 hold the height and bytes 7 and 8 the width. For example, 1500 is 05 DC,
        // so the function returns {2000, 1500}.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            const auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(jpeg[at + i])); };
            return {byte(7) << 8 | byte(8), byte(5) << 8 | byte(6)};
        }
        // This skips the whole segment: for example, a length of 16 at offset 2 moves on to offset
        // 20.
        at += 2 + length;
    }
    return {0, 0};
}

// A PDF with one page per photograph, each JPEG embedded as it is (DCTDecode).
std::string pdf_of_photographs(const std::vector<std::string>& jpegs) {
    // The second line is a comment holding bytes above 127, which marks the file as binary.
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    // Each object's byte offset is recorded before its header is written. Numbers count from 1, so
    // object n sits at offsets[n-1], the order in which the xref table lists them.
    auto begin_object = [&] {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n";
    };
    begin_object();
    pdf += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin_object();
    // Object 1 is the catalogue and object 2 the page tree. Photograph i then gets page 3+3i,
    // contents 4+3i and image 5+3i, in the same order as the begin_object calls below. For
    // example, i=1 uses objects 6, 7 and 8.
    pdf += "<< /Type /Pages /Count " + std::to_string(jpegs.size()) + " /Kids [";
    for (std::size_t i = 0; i < jpegs.size(); ++i) pdf += std::to_string(3 + 3 * i) + " 0 R ";
    pdf += "] >>\nendobj\n";
    for (std::size_t i = 0; i < jpegs.size(); ++i) {
        const auto [width, height] = jpeg_size(jpegs[i]);
        // This converts pixels to points at 300 pixels per inch with integer division: 2000×1500
        // becomes 480×360.
        const std::string w = std::to_string(width * 72 / 300), h = std::to_string(height * 72 / 300);
        // The content stream scales the image's unit square to the page size and draws it.
        const std::string contents = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
        begin_object();
        pdf += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 " +
               std::to_string(5 + 3 * i) + " 0 R >> >> /Contents " + std::to_string(4 + 3 * i) + " 0 R >>\nendobj\n";
        begin_object();
        pdf += "<< /Length " + std::to_string(contents.size()) + " >>\nstream\n" + contents + "\nendstream\nendobj\n";
        begin_object();
        pdf += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
               std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
               std::to_string(jpegs[i].size()) + " >>\nstream\n";
        // The JPEG bytes go in untouched, and /Length above is exactly their size.
        pdf += jpegs[i];
        pdf += "\nendstream\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table starts at object 0, a free entry. With 24 photographs that is 2 + 72 objects, so
    // 75 entries.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        char line[24];
        // Each entry must be exactly 20 bytes (10 digits, space, 5 digits, space, n, space,
        // newline), and line holds that plus the terminator.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The photographs, made once by ImageMagick into the build folder and kept there.
std::vector<std::string> photographs() {
    // The folder sits two levels above the executable, outside the work folders, so the
    // photographs survive between runs. Only files that are missing get made.
    const fs::path folder = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / "photographs";
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    std::vector<std::vector<std::string>> missing;
    for (int i = 0; i < kPhotographs; ++i) {
        paths.push_back(folder / ("photo-" + std::to_string(i) + ".jpg"));
        if (!fs::exists(paths.back()))
            missing.push_back({"/usr/bin/convert", "-seed", std::to_string(100 + i), "-size", "2000x1500",
                               "plasma:fractal", "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "92",
                               paths.back().string()});
    }
    if (!missing.empty()) std::fprintf(stderr, "making %zu photographs in %s ...\n", missing.size(), folder.c_str());
    std::vector<std::thread> makers;
    std::atomic<std::size_t> next{0};
    // hardware_concurrency may return 0, hence the minimum of one. Threads take indices from the
    // shared counter, so each missing command runs only once. With nothing missing, every thread
    // ends at once.
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        makers.emplace_back([&] {
            for (std::size_t i = next++; i < missing.size(); i = next++) bench_process::run(missing[i]);
        });
    for (auto& maker : makers) maker.join();
    std::vector<std::string> jpegs;
    for (const auto& path : paths) {
        jpegs.push_back(file_text(path));
        // A width of 0 means no frame header was found, for example after a failed convert. The
        // run stops rather than build zero-sized pages.
        if (jpeg_size(jpegs.back()).first == 0) {
            std::fprintf(stderr, "pdf_save_bench: %s is not a JPEG\n", path.c_str());
            std::exit(1);
        }
    }
    return jpegs;
}

// The bridge host on the fixture's folders: this process's environment.
std::vector<std::string> environment_lines() {
    std::vector<std::string> lines;
    // environ ends with a null pointer. Each NAME=value entry is copied as it stands.
    for (char** line = environ; *line; ++line) lines.emplace_back(*line);
    return lines;
}

void report_pdf_through_host() {
    const std::string pdf = pdf_of_photographs(photographs());
    const auto work = pdf_fixture().folders.work();
    const auto body_path = work / "save-body.json", base64_path = work / "pdf.b64";
    const auto saved = work / "fotos.pdf", decoded = work / "decodificado.pdf";
    // The same text is written alone for base64 -d and inside the body for the host, so both
    // decode identical characters.
    const std::string text = util::base64_encode(pdf);
    test_support::write_file(base64_path, text);
    std::string body =
        R"({"cmd":"save_pdf_base64","payload":{"path":")" + saved.string() + R"(","dataBase64":")" + text + R"("}})";
    test_support::write_file(body_path, body);

    test_support::BridgeHostProcess host(BENCH_BRIDGE_HOST, environment_lines());
    const std::vector<std::string> curl = {"/usr/bin/curl",
                                           "-s",
                                           "-o",
                                           (work / "save-answer.json").string(),
                                           "-w",
                                           "%{time_total}",
                                           "-H",
                                           "X-Bridge-Token: " + host.token,
                                           "-H",
                                           "Origin: " + host.origin,
                                           "-H",
                                           "Content-Type: application/json",
                                           "--data-binary",
                                           "@" + body_path.string(),
                                           host.origin + "/__bridge/invoke"};
    // The same call with the body streamed from the file as it is sent (-T) rather than read whole first.
    std::vector<std::string> curl_streamed = curl;
    // This removes --data-binary and its @file argument while keeping the URL last. -X POST is
    // needed because -T alone would send a PUT, and the empty Expect: header stops curl waiting
    // for a 100-continue reply.
    curl_streamed.erase(curl_streamed.end() - 3, curl_streamed.end() - 1);
    curl_streamed.insert(curl_streamed.end() - 1, {"-X", "POST", "-H", "Expect:", "-T", body_path.string()});
    const std::vector<std::string> base64_d = {"/usr/bin/base64", "-d", base64_path.string()};
    // The second argument of run receives the program's standard output, here curl's -w figure,
    // just as base64 -d's output becomes the decoded file.
    const auto timer_out = work / "curl-timer.txt";
    std::vector<double> whole, curl_timer, streamed, floor, client;
    bool ok = true;
    httplib::Client in_process(host.origin);
    in_process.set_read_timeout(60, 0);
    in_process.set_write_timeout(60, 0);
    const httplib::Headers headers = {{"X-Bridge-Token", host.token}, {"Origin", host.origin}};
    // Each of the seven rounds runs the four ways in the same order, so any drift over the run
    // touches all of them.
    for (int r = 0; r < 7; ++r) {
        const auto call = bench_process::run(curl, timer_out.string());
        ok = ok && call.ok && file_text(work / "save-answer.json") == R"({"ok":true,"value":null})";
        whole.push_back(call.seconds);
        // atof returns 0 if the file holds no number.
        curl_timer.push_back(std::atof(file_text(timer_out).c_str()));
        const auto upload = bench_process::run(curl_streamed, timer_out.string());
        ok = ok && upload.ok && file_text(work / "save-answer.json") == R"({"ok":true,"value":null})";
        streamed.push_back(upload.seconds);
        const auto plain = bench_process::run(base64_d, decoded.string());
        ok = ok && plain.ok;
        floor.push_back(plain.seconds);
        // Only the Post is timed, with the body already in memory and the connection object
        // reused.
        const auto start = std::chrono::steady_clock::now();
        const auto answer = in_process.Post("/__bridge/invoke", headers, body, "application/json");
        client.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ok = ok && answer && answer->body == R"({"ok":true,"value":null})";
    }
    // Only the files from the last round remain to compare with the original PDF.
    ok = ok && file_text(saved) == pdf && file_text(decoded) == pdf;
    const double floor_s = bench_process::median(floor);
    std::printf(
        "\nsave_pdf_base64 through catalog_bridge_host, a %.1f MB PDF of %d photographs (%.1f MB body), "
        "median of 7%s\n",
        static_cast<double>(pdf.size()) / 1e6, kPhotographs, static_cast<double>(body.size()) / 1e6,
        ok ? "" : "  (FAILED: a call failed or a file differs)");
    std::printf("  %-44s %9.3f s\n", "base64 -d of the same text into a file", floor_s);
    for (const auto& [name, values] : std::vector<std::pair<const char*, const std::vector<double>*>>{
             {"whole call: curl --data-binary, start to end", &whole},
             {"  curl's own timer (time_total)", &curl_timer},
             {"whole call: curl -T, the body sent as read", &streamed},
             {"  an HTTP client holding the body", &client}})
        std::printf("  %-44s %9.3f s %8.2fx\n", name, bench_process::median(*values),
                    bench_process::median(*values) / floor_s);
}

void report_peaks() {
    char heading[128];
    std::snprintf(heading, sizeof heading, "peak memory added (MiB); the PDF request is %.1f MiB",
                  static_cast<double>(pdf_fixture().pdf_request.size()) / (1 << 20));
    // The copy handed over stands for the body the host has read: it counts.
    bench_process::report_peaks(
        heading, {{"save_pdf_base64, 35 MB body",
                   [] { benchmark::DoNotOptimize(page_call(std::string(pdf_fixture().pdf_request))); }}});
}

}  // namespace

int main(int argc, char** argv) {
    // The fixture is built before any benchmark runs, so its Base64 encoding is never timed.
    pdf_fixture();
    const auto medians = run_benchmarks(argc, argv);
    print_ratio(medians, "BM_save_pdf_base64_35mb", "BM_baseline_decode_and_write_35mb");
    // Peaks are measured before the bridge host is started, so the host plays no part in them.
    report_peaks();
    report_pdf_through_host();
    benchmark::Shutdown();
    return 0;
}
