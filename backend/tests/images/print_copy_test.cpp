/*
 * Tests `images::resolve_print_image`, which turns a catalogue image path into the file to print.
 * A plain photograph resolves to its own canonical file. One stored only as `name.cimg` is
 * decrypted into `print-cache` under the data folder and reused while that copy stays fresh. The
 * fixture passes a key callback that counts its calls, so each test can tell whether decryption
 * ran. Failure texts and the copy-naming function `print_cache_name` are checked on their own.
 */
#include "images/print_copy.h"

#include "common/assert_ok.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;
using images_test::bytes_of;
using images_test::make_cimg;
using images_test::write_file;

// The same key text encrypts the fixtures and is handed out by the callback, so decryption
// succeeds.
const std::string kKey = "chave";

class PrintCopyTest : public images_test::IsolatedEnv {
protected:
    // The key is fetched through the callback only when the resolver needs it. Passing
    // `std::nullopt` stands for no key configured.
    util::Result<fs::path> resolve(std::string_view path, std::optional<std::string> key = kKey) {
        return images::resolve_print_image(
            paths,
            [this, key] {
                ++key_requests;
                return key;
            },
            path);
    }
    // Built from the canonical data folder because the resolver returns canonical paths, and
    // `EXPECT_EQ` compares them textually.
    fs::path cache() const { return fs::canonical(paths.data_dir) / "print-cache"; }
    int key_requests = 0;
};

TEST_F(PrintCopyTest, PlainPhotographsArePrintedFromTheirOwnFile) {
    write_file(paths.images_dir / "fotos/1.png", "plain");
    auto result = resolve("fotos/1.png");
    ASSERT_OK(result);
    EXPECT_EQ(*result, fs::canonical(paths.images_dir / "fotos/1.png"));
    EXPECT_FALSE(fs::exists(paths.data_dir / "print-cache"));
    // A plain file never asks for the key, and no cache folder is created at all.
    EXPECT_EQ(key_requests, 0);
}

TEST_F(PrintCopyTest, EncryptedPhotographsGetAFreshCopy) {
    auto source = paths.images_dir / "marca/abc.png.cimg";
    write_file(source, make_cimg(bytes_of("first"), kKey));
    auto first = resolve("marca/abc.png");
    ASSERT_OK(first);
    // The copy's name joins the folder and file with `__` and drops the `.cimg` suffix.
    EXPECT_EQ(*first, cache() / "marca__abc.png");
    EXPECT_EQ(images_test::read_file(*first), "first");
    EXPECT_EQ(key_requests, 1);

    // Fresh: reused without decrypting.
    ASSERT_OK(resolve("marca/abc.png"));
    EXPECT_EQ(key_requests, 1);

    // A newer source is decrypted again.
    write_file(source, make_cimg(bytes_of("second"), kKey));
    // The source's write time is set 5 seconds after the copy's, so the copy counts as stale.
    // Freshness is judged by comparing write times.
    fs::last_write_time(source, fs::last_write_time(*first) + std::chrono::seconds(5));
    ASSERT_OK(resolve("marca/abc.png"));
    EXPECT_EQ(images_test::read_file(*first), "second");
    EXPECT_EQ(key_requests, 2);

    // An empty copy is rewritten.
    write_file(*first, "");
    // The copy is now newer than its source yet empty. It is rewritten anyway, so freshness also
    // needs a non-empty copy.
    fs::last_write_time(*first, fs::last_write_time(source) + std::chrono::seconds(5));
    ASSERT_OK(resolve("marca/abc.png"));
    EXPECT_EQ(images_test::read_file(*first), "second");

    // Only the copy is in the cache: the temporary file was renamed into place.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cache())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(PrintCopyTest, FailuresAndTheirTexts) {
    write_file(paths.images_dir / "enc.png.cimg", make_cimg(bytes_of("x"), kKey));
    write_file(root / "outside.cimg", make_cimg(bytes_of("x"), kKey));
    fs::create_symlink(root / "outside.cimg", paths.images_dir / "leak.png.cimg");

    auto no_key = resolve("enc.png", std::nullopt);
    ASSERT_FALSE(no_key.ok());
    EXPECT_EQ(no_key.error(), "Arquivo criptografado sem chave configurada.");
    // A refusal for lack of a key leaves no copy behind.
    EXPECT_FALSE(fs::exists(cache() / "enc.png"));

    auto images_text = fs::canonical(paths.images_dir).string();
    struct Case {
        std::string path;
        std::string expected;
    };
    // Leaving the images folder by `..`, by an absolute path, or through `leak.png.cimg`'s link
    // all give `kOutsideText`. The link case shows the check is made on the resolved target. A
    // missing file is reported with the canonical images path. `enc.cimg` is missing because only
    // `enc.cimg` and `enc.cimg.cimg` would match it.
    const Case cases[] = {
        {"../catalog.db", images::kOutsideText},
        {(root / "outside.cimg").string(), images::kOutsideText},
        {"leak.png", images::kOutsideText},
        {"missing.png", "Falha ao ler imagem (não encontrada): " + images_text + "/missing.png"},
        {"enc.cimg", "Falha ao ler imagem (não encontrada): " + images_text + "/enc.cimg"},
    };
    for (const auto& c : cases) {
        auto result = resolve(c.path);
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error(), c.expected) << c.path;
    }
}

TEST(PrintCacheName, DerivesTheCopyName) {
    const fs::path images = "/data/images";
    // `.cimg` is dropped in any case, and `/`, `\` and `:` are replaced, `:` becoming `_`. A name
    // left empty falls back to `print-image.png`. A source outside the images folder keeps its
    // whole path, its leading separator becoming `__`.
    const std::pair<fs::path, const char*> cases[] = {
        {"/data/images/marca/abc.png.cimg", "marca__abc.png"},
        {"/data/images/marca__abc.png.cimg", "marca__abc.png"},
        {"/data/images/abc.cimg", "abc"},
        {"/data/images/ABC.PNG.CIMG", "ABC.PNG"},
        {"/data/images/.cimg", "print-image.png"},
        {"/data/images/a:b\\c.cimg", "a_b__c"},
        {"/elsewhere/x.cimg", "__elsewhere__x"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(images::print_cache_name(source, images), expected) << source;
}

}  // namespace
