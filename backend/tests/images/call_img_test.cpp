/*
 * Tests images::read_image_data_url, which turns a path under the images folder into a data URL,
 * and images::media_type_for, which picks that URL's media type. Each ReaderTest case writes files
 * into the isolated images folder from IsolatedEnv, then reads them through a key-supplier lambda.
 * This lets plain files, .cimg-sealed files and the no-key case share one call path. The tests pin
 * the exact error texts and the stderr lines each failure writes. They also check that any path
 * resolving outside the canonical images folder is refused with images::kOutsideText, including
 * paths that escape through a symlink or a .cimg variant.
 */
#include "images/call_img.h"

#include "common/assert_ok.h"
#include "fixture.h"
#include "util/base64.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using images_test::bytes_of;
using images_test::kPng;
using images_test::make_cimg;
using images_test::write_file;

const std::string kKey = "chave";

class ReaderTest : public images_test::IsolatedEnv {
protected:
    // The key defaults to kKey, and std::nullopt makes the supplier report that no key is
    // configured. The lambda captures the optional by value, so each call sees only the key given
    // to that call.
    util::Result<std::string> read(std::string_view path, std::optional<std::string> key = kKey) {
        return images::read_image_data_url(
            paths, [key] { return key; }, path);
    }
    // Error texts name paths under the canonical images folder, so expected messages are built
    // from fs::canonical rather than from the raw temporary path.
    std::string images_text() const { return fs::canonical(paths.images_dir).string(); }
    // Builds the expected URL from the media type and the base64 of the raw, already decrypted
    // bytes.
    static std::string data_url(std::string_view type, std::string_view bytes) {
        return "data:" + std::string(type) + ";base64," + util::base64_encode(bytes);
    }
};

TEST_F(ReaderTest, PlainAndEncryptedPhotographsBecomeDataUrls) {
    write_file(paths.images_dir / "sub/x.png", kPng);
    // y.png exists only as y.png.cimg, so reading "sub/y.png" must fall back to the sealed
    // variant. z.cimg is read under its own name.
    write_file(paths.images_dir / "sub/y.png.cimg", make_cimg(bytes_of(kPng), kKey));
    write_file(paths.images_dir / "sub/z.cimg", make_cimg(bytes_of(kPng), kKey));
    const std::string expected = data_url("image/png", kPng);
    // "sub\\x.png" checks that a backslash is accepted as a separator and reaches the same file as
    // "sub/x.png".
    for (const char* path : {"sub/x.png", "sub\\x.png", "sub/y.png", "sub/z.cimg"}) {
        auto url = read(path);
        ASSERT_OK(url) << path;
        EXPECT_EQ(*url, expected) << path;
    }
    // An absolute path inside the images folder is accepted as well as a relative one.
    auto absolute = read((paths.images_dir / "sub/x.png").string());
    ASSERT_OK(absolute);
    EXPECT_EQ(*absolute, expected);

    auto no_key = read("sub/y.png", std::nullopt);
    ASSERT_FALSE(no_key.ok());
    EXPECT_EQ(no_key.error(), "Arquivo criptografado sem chave configurada.");
    auto wrong_key = read("sub/y.png", "errada");
    ASSERT_FALSE(wrong_key.ok());
    // Only the prefix is compared, because the detail after "decrypt fail: " comes from the cipher
    // layer.
    EXPECT_EQ(wrong_key.error().rfind("Falha ao descriptografar: decrypt fail: ", 0), 0u);
}

TEST_F(ReaderTest, MissingPhotographsAndTheirMessages) {
    struct Case {
        const char* path;
        std::string named;  // the path in the texts, relative to the canonical images folder
    };
    const Case cases[] = {
        {"sub/x.cimg", "/sub/x.cimg"},  // no second .cimg is tried
        {"sub/X.CIMG", "/sub/X.CIMG"},
        {"nothing.png", "/nothing.png"},
        {"gone/", "/gone"},  // a trailing separator names the same missing entry
        {"", ""},            // the images folder itself: not a file, and images.cimg is not there
    };
    fs::create_directories(paths.images_dir / "sub");
    // Only x.cimg.cimg exists, so neither "sub/x.cimg" nor its upper-case spelling reaches it.
    write_file(paths.images_dir / "sub/x.cimg.cimg", make_cimg(bytes_of(kPng), kKey));
    for (const auto& c : cases) {
        // stderr is captured per case so that the single logged line, including its trailing
        // newline, can be compared exactly.
        testing::internal::CaptureStderr();
        auto result = read(c.path);
        auto logged = testing::internal::GetCapturedStderr();
        auto named = images_text() + c.named;
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error(), "Falha ao ler imagem (não encontrada): " + named);
        EXPECT_EQ(logged, "read_image_base64: arquivo não encontrado " + named + "\n");
    }

    // A missing sub-folder: the system's text for the missing parent, no line.
    testing::internal::CaptureStderr();
    auto no_folder = read("nope/x.png");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(no_folder.ok());
    // The expectation is the standard library's own message for
    // std::errc::no_such_file_or_directory, so no wording is hard-coded.
    EXPECT_EQ(no_folder.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(ReaderTest, ContainmentCoversTheFileActuallyOpened) {
    write_file(paths.data_dir / "catalog.db", "db");
    write_file(paths.data_dir / "images2/x.png", kPng);  // shares the folder's name as a prefix
    write_file(paths.data_dir / "images.cimg", make_cimg(bytes_of(kPng), kKey));
    write_file(root / "outside/secret.png", kPng);
    write_file(root / "outside/secret.cimg", make_cimg(bytes_of(kPng), kKey));
    // Three symlinks inside the images folder lead outside it: one to a file, one to a .cimg file
    // reached only through the "plain.png" fallback, and one to a folder. Containment must
    // therefore be checked on the resolved target.
    fs::create_symlink(root / "outside/secret.png", paths.images_dir / "link.png");
    fs::create_symlink(root / "outside/secret.cimg", paths.images_dir / "plain.png.cimg");
    fs::create_symlink(root / "outside", paths.images_dir / "linked-folder");

    // Every case must be refused with kOutsideText and must write no stderr line, so a refused
    // path never reaches the not-found logging.
    const std::string cases[] = {
        "../catalog.db",
        "sub/../../catalog.db",
        "../images2/x.png",
        (paths.data_dir / "images2/x.png").string(),
        (root / "outside/secret.png").string(),
        "/etc/passwd",
        "link.png",
        "plain.png",  // its .cimg variant leads out
        "linked-folder/secret.png",
        "../missing.png",  // refused whether or not the file exists
        ".",               // the folder itself, whose .cimg variant is a sibling file
    };
    // sub exists, so "sub/../../catalog.db" escapes through a real folder rather than a missing
    // one.
    fs::create_directories(paths.images_dir / "sub");
    for (const auto& path : cases) {
        testing::internal::CaptureStderr();
        auto result = read(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
        ASSERT_FALSE(result.ok()) << path;
        EXPECT_EQ(result.error(), images::kOutsideText) << path;
    }
}

// print-cache lies under the data folder, outside the images folder, yet its files are readable by
// absolute path.
TEST_F(ReaderTest, PrintCacheCopiesAreReadable) {
    write_file(paths.data_dir / "print-cache/marca__abc.png", kPng);
    auto url = read((paths.data_dir / "print-cache/marca__abc.png").string());
    ASSERT_OK(url);
    EXPECT_EQ(*url, data_url("image/png", kPng));
}

TEST(MediaType, ContentFirstThenExtension) {
    struct Case {
        std::string bytes;
        const char* name;
        const char* expected;
    };
    // A signature in the content wins over the name, as with kPng named a.jpg. A RIFF file that is
    // not WEBP has no image signature, so the extension decides: a.webp gives image/webp and a.wav
    // does not. Extension matching ignores case and uses only the last extension. A bare ".png"
    // name and GIF data both fall back to application/octet-stream.
    const Case cases[] = {
        {kPng, "a.jpg", "image/png"},
        {"\xFF\xD8\xFF", "a.png", "image/jpeg"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "a.bin", "image/webp"},
        {"BM", "a", "image/bmp"},
        {"\x89PNG\r\n\x1a", "a.bin", "application/octet-stream"},  // 7 bytes: no signature
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "a.webp", "image/webp"},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "a.wav", "application/octet-stream"},
        {"plain", "photo.JPG", "image/jpeg"},
        {"plain", "photo.jpeg", "image/jpeg"},
        {"plain", "photo.Png", "image/png"},
        {"plain", "photo.BMP", "image/bmp"},
        {"GIF89a", "photo.gif", "application/octet-stream"},
        {"plain", ".png", "application/octet-stream"},
        {"plain", "photo.png.cimg", "application/octet-stream"},
        {"plain", "noext", "application/octet-stream"},
        {"plain", "bad\xff.png", "image/png"},  // only the extension must be valid text
        {"", "empty.jpg", "image/jpeg"},
    };
    for (const auto& c : cases) {
        auto bytes = bytes_of(c.bytes);
        // Names are joined under "/x", so the extension is taken from the file name of a full
        // path.
        EXPECT_EQ(images::media_type_for(bytes, fs::path("/x") / c.name), c.expected) << c.name;
    }
}

}  // namespace
