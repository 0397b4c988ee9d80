// Printable images: the work list, the worker and chunk rule, the threads, and
// the whole command with photographs on disk.
#include "print/print_images.h"

#include "fixture.h"
#include "images/fixture.h"
#include "util/mutex.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using print::PrintRow;

// A row with only its image text set; every other field is default-built.
PrintRow row_with(std::optional<std::string> image) {
    PrintRow row;
    row.image = std::move(image);
    return row;
}

TEST(PrintImageWorkers, WorkerCountAndChunks) {
    struct Case {
        std::size_t texts;
        std::optional<std::size_t> parallelism;
        std::size_t workers, chunk, threads;
    };
    // Fewer threads than workers start when the chunks run out. 20 texts over 8 workers give
    // chunks of ceil(20/8) = 3 and ceil(20/3) = 7 threads, and 5 texts over 4 workers give chunks
    // of 2 and 3 threads. Zero texts start nothing.
    const Case cases[] = {
        {20, 16, 8, 3, 7},            // six chunks of 3 and one of 2
        {20, std::nullopt, 4, 5, 4},  // unknown parallelism counts as 4
        {10, 1, 2, 5, 2},             // at least two workers
        {5, 4, 4, 2, 3},              // 2, 2 and 1
        {1, 8, 1, 1, 1},              // never more workers than texts
        {3, 6, 3, 1, 3},
        {0, 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.texts) + " texts");
        const auto workers = print::print_worker_count(c.parallelism, c.texts);
        EXPECT_EQ(workers, c.workers);
        EXPECT_EQ(print::print_chunk_size(c.texts, workers), c.chunk);

        std::vector<std::string> work;
        for (std::size_t i = 0; i < c.texts; ++i) work.push_back("img" + std::to_string(i));
        util::Mutex seen_lock;
        std::set<std::thread::id> threads;
        std::map<std::string, int> calls;
        // Workers call the resolver concurrently, so the thread set and the call counts are
        // updated under seen_lock.
        print::PrintImageResolver resolve = [&](std::string_view text) -> std::optional<std::string> {
            util::MutexLock guard(seen_lock);
            threads.insert(std::this_thread::get_id());
            ++calls[std::string(text)];
            return "/print/" + std::string(text);
        };
        print::PrintImageMap result;
        // Results are read straight after the call, so every started thread has finished by the
        // time it returns.
        const auto started =
            print::spawn_print_image_workers(work, print::print_chunk_size(c.texts, workers), resolve, result);
        EXPECT_EQ(started, c.threads);
        EXPECT_EQ(threads.size(), c.threads);
        // None of the resolving runs on the calling thread.
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
        // result.paths is guarded by result.lock.
        util::MutexLock guard(result.lock);
        EXPECT_EQ(result.paths.size(), c.texts);
        for (const auto& text : work) {
            EXPECT_EQ(calls[text], 1) << text;
            EXPECT_EQ(result.paths[text], "/print/" + text);
        }
    }
}

TEST(PrintImageWorkers, EachDistinctTextIsResolvedOnceAndFailuresOnlyBlankTheirRows) {
    std::vector<PrintRow> rows = {row_with("a.png"),   row_with(" a.png\t"), row_with(std::nullopt), row_with("   "),
                                  row_with("bad.png"), row_with("a.png"),    row_with("throws.png"), row_with("b.png")};
    // The work list trims each text, drops absent and blank ones, and keeps each distinct text
    // once in order of first appearance, so " a.png\t" is the same work as "a.png".
    EXPECT_EQ(print::image_work_list(rows), (std::vector<std::string>{"a.png", "bad.png", "throws.png", "b.png"}));

    util::Mutex lock;
    std::map<std::string, int> calls;
    print::PrintImageResolver resolve = [&](std::string_view text) -> std::optional<std::string> {
        {
            util::MutexLock guard(lock);
            ++calls[std::string(text)];
        }
        // bad.png resolves to nothing and throws.png raises, to show that neither stops the other
        // rows.
        if (text == "bad.png") return std::nullopt;
        if (text == "throws.png") throw std::runtime_error("resolver failed");
        return "/abs/" + std::string(text);
    };
    // Rows are rewritten in place. Every row sharing a text gets the same path, and rows whose
    // text failed, threw or was blank end absent.
    print::prepare_print_images(rows, resolve, 2);
    std::vector<std::optional<std::string>> images;
    for (const auto& row : rows) images.push_back(row.image);
    EXPECT_EQ(images,
              (std::vector<std::optional<std::string>>{"/abs/a.png", "/abs/a.png", std::nullopt, std::nullopt,
                                                       std::nullopt, "/abs/a.png", std::nullopt, "/abs/b.png"}));
    // Four distinct texts, four calls: a duplicate never reaches the resolver twice.
    EXPECT_EQ(calls, (std::map<std::string, int>{{"a.png", 1}, {"bad.png", 1}, {"throws.png", 1}, {"b.png", 1}}));
}

TEST(PrintImageWorkers, RowsWithoutImagesStartNoThread) {
    std::vector<PrintRow> rows = {row_with(std::nullopt), row_with(" ")};
    bool called = false;
    print::prepare_print_images(
        rows,
        [&](std::string_view) -> std::optional<std::string> {
            called = true;
            return "x";
        },
        8);
    // With nothing to resolve the resolver is never called, and the blank row is cleared to
    // absent.
    EXPECT_FALSE(called);
    EXPECT_EQ(rows[0].image, std::nullopt);
    EXPECT_EQ(rows[1].image, std::nullopt);
}

class PrintImagesCommand : public print_test::PrintTest {};

// Stored photographs, the code fallback, launch folders, encrypted files and paths
// that leave the images folder, through the command as the page calls it.
TEST_F(PrintImagesCommand, RowsGetPrintableAbsolutePaths) {
    // Eight products, each on a vehicle so all reach the print query. P8 shares P1's photograph,
    // and P6's name climbs out of the images folder.
    make_catalog(R"sql(
        INSERT INTO brands(id, name) VALUES (1, 'ACME');
        INSERT INTO vehicles(id, name) VALUES (1, 'GOL');
        INSERT INTO products(id, brand_id, code, description) VALUES
            (1, 1, 'P1', 'stored photo'), (2, 1, ' p2 ', 'missing photo, code fallback'),
            (3, 1, 'P3', 'launch photo only'), (4, 1, 'P4', 'top-level lancamentos folder'),
            (5, 1, 'P5', 'encrypted'), (6, 1, 'P6', 'outside the images folder'),
            (7, 1, 'P7', 'nothing at all'), (8, 1, 'P8', 'shares P1 photo');
        INSERT INTO product_vehicles(product_id, vehicle_id) VALUES (1,1),(2,1),(3,1),(4,1),(5,1),(6,1),(7,1),(8,1);
        INSERT INTO images(product_id, filename) VALUES
            (1, 'fotos/p1.png'), (2, 'fotos/gone.png'), (3, 'novos/lancamentos/p3.png'),
            (4, 'lancamentos/p4.png'), (5, 'cripto/p5.png'), (6, '../segredo.png'), (8, 'fotos/p1.png');
    )sql");
    const auto& img = paths.images_dir;
    print_test::write_file(img / "fotos/p1.png", images_test::kPng);
    // Files named after the product code, under other folders. P2's stored photograph is missing
    // and P3's is a launch photograph, so both are expected to fall back to these.
    print_test::write_file(img / "codigos/P2.png", images_test::kPng);
    print_test::write_file(img / "novos/lancamentos/p3.png", images_test::kPng);
    print_test::write_file(img / "outros/P3.jpg", images_test::kPng);
    print_test::write_file(img / "lancamentos/p4.png", images_test::kPng);
    // P5 exists only in encrypted form, sealed with the fixture's image key under the stored name
    // plus ".cimg".
    images_test::write_file(img / "cripto/p5.png.cimg",
                            images_test::make_cimg(images_test::bytes_of(images_test::kPng), print_test::kImageKey));
    // The target of "../segredo.png" really exists, so P6's refusal comes from leaving the images
    // folder, not from absence.
    print_test::write_file(paths.data_dir / "segredo.png", images_test::kPng);

    auto reply = call("get_print_catalog_cmd", {{"params", {{"limit", 5000}}}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    std::map<std::string, nlohmann::ordered_json> by_code;
    const auto rows = reply.result();
    // Rows are keyed by code as stored, so " p2 " keeps its blanks.
    for (const auto& row : rows) by_code[row["code"].get<std::string>()] = row["image"];

    // Expected paths are absolute and canonical. The decrypted copy goes under print-cache in the
    // data folder, named by joining folder and file with "__".
    const auto canon = fs::canonical(img);
    const auto cache = fs::canonical(paths.data_dir) / "print-cache";
    EXPECT_EQ(by_code["P1"], (canon / "fotos/p1.png").string());
    EXPECT_EQ(by_code["P8"], (canon / "fotos/p1.png").string());
    EXPECT_EQ(by_code[" p2 "], (canon / "codigos/P2.png").string());
    EXPECT_EQ(by_code["P3"], (canon / "outros/P3.jpg").string());
    EXPECT_EQ(by_code["P4"], nullptr);  // launch photographs never print, and no other P4 file
    EXPECT_EQ(by_code["P5"], (cache / "cripto__p5.png").string());
    EXPECT_EQ(by_code["P6"], nullptr);
    EXPECT_EQ(by_code["P7"], nullptr);
    // The cached file holds the decrypted picture's bytes.
    EXPECT_EQ(print_test::read_file(cache / "cripto__p5.png"), images_test::kPng);
}

}  // namespace
