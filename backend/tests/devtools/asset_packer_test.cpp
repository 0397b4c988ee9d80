/*
 * Runs the asset_packer program as a child process and checks the two C++ sources it writes into
 * its output folder: an asset table and a shell configuration. `pack` builds one shell command
 * line, runs it through std::system, turns the raw wait status into an exit code, and then reads
 * both generated files whatever that code was. Each test lays out its own dist and public folders
 * in a fresh temporary directory. The tests cover a page that was never built, script hashing,
 * repairing cached blobs that were cut short, and refusing a broken configuration.
 */
#include "common/files.h"
#include "context/asset_pack.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

// Result of one packer run: `status` is the exit code, or -1 when the child did not exit normally;
// `table` and `config` hold the generated sources as read after the run.
struct Packed {
    int status = -1;
    std::string table, config;
};

using test_support::read_file;

// The backend folder is the parent of the test sources; the default config and the window icon are
// taken relative to it.
const fs::path backend = fs::path(TEST_SOURCE_DIR).parent_path();

Packed pack(const fs::path& dist, const fs::path& public_dir, const fs::path& out,
            const fs::path& config = backend / "shell.conf.json") {
    // Every path is wrapped in single quotes for the shell, so no path may contain a single quote.
    // Standard error is discarded, so the tests judge only the exit code and the files.
    const std::string command = std::string(BUILD_DIR "/asset_packer") + " --config '" + config.string() +
                                "' --icon '" + (backend / "icons/32x32.png").string() + "' --dist '" + dist.string() +
                                "' --public '" + public_dir.string() + "' --out '" + out.string() + "' 2>/dev/null";
    Packed packed;
    const int raw = std::system(command.c_str());
    // A run killed by a signal becomes -1, which never equals the 0 or 1 that the tests expect.
    packed.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    packed.table = read_file(out / "asset_table.cpp");
    packed.config = read_file(out / "shell_config.cpp");
    return packed;
}

struct TempDir {
    test_support::TempDir folder{"asset-packer-test-"};
    // Binds to the path owned by `folder`; this works only because `folder` is declared, and
    // therefore constructed, before `path`.
    const fs::path& path = folder.path();
    void write(const std::string& rel, const std::string& text) const { test_support::write_file(path / rel, text); }
};

TEST(AssetPacker, EmbedsAPlaceholderPageWhenThePageIsNotBuilt) {
    TempDir dir;
    dir.write("public/images/branding.json", "{}");
    // The dist folder does not exist, yet the run must succeed, embed an /index.html entry, and
    // serve public files from the site root without the "public" prefix.
    auto packed = pack(dir.path / "dist-missing", dir.path / "public", dir.path / "out");
    ASSERT_EQ(packed.status, 0);
    // Generated table entries begin as {"/path", , so searching for that prefix shows the asset is
    // in the table.
    EXPECT_NE(packed.table.find("{\"/index.html\", "), std::string::npos);
    EXPECT_NE(packed.table.find("{\"/images/branding.json\", "), std::string::npos);
    EXPECT_NE(packed.config.find("window_icon_rgba"), std::string::npos);
}

TEST(AssetPacker, HashesEveryScriptAndEachPagesInlineScripts) {
    TempDir dir;
    dir.write("dist/index.html",
              "<html><script type=module src=\"/assets/a.js\"></script><script>var x = 1;</script></html>");
    dir.write("dist/assets/a.js", "export const a = 1;\n");
    dir.write("dist/assets/b.js", "export const b = 2;\n");
    dir.write("dist/images/logo.png", std::string("\x89PNG", 4));
    auto packed = pack(dir.path / "dist", dir.path / "public", dir.path / "out");
    ASSERT_EQ(packed.status, 0);
    for (const char* path : {"/index.html", "/assets/a.js", "/assets/b.js", "/images/logo.png"})
        EXPECT_NE(packed.table.find(std::string("{\"") + path + "\", "), std::string::npos) << path;
    // b.js is not referenced by the page but is still hashed, and the inline script is hashed on
    // exactly the text between its tags.
    EXPECT_NE(packed.table.find(context::sha256_source("export const a = 1;\n")), std::string::npos);
    EXPECT_NE(packed.table.find(context::sha256_source("export const b = 2;\n")), std::string::npos);
    EXPECT_NE(packed.table.find(context::sha256_source("var x = 1;")), std::string::npos);
}

TEST(AssetPacker, ReplacesACachedBlobThatNoLongerDecompresses) {
    TempDir dir;
    dir.write("dist/index.html", "<html><script type=module src=\"/assets/a.js\"></script></html>");
    // The 4000-byte run of 'a' makes the script large enough to be stored as a blob.
    dir.write("dist/assets/a.js", std::string(4000, 'a') + "export const a = 1;\n");
    ASSERT_EQ(pack(dir.path / "dist", dir.path / "public", dir.path / "out").status, 0);
    std::map<fs::path, std::string> blobs;
    for (const auto& entry : fs::directory_iterator(dir.path / "out/blobs"))
        blobs[entry.path()] = read_file(entry.path());
    ASSERT_EQ(blobs.size(), 2u);
    for (const auto& [path, bytes] : blobs) fs::resize_file(path, bytes.size() / 2);  // a run cut off while writing
    ASSERT_EQ(pack(dir.path / "dist", dir.path / "public", dir.path / "out").status, 0);
    // The second run must notice each truncated blob and rewrite it byte for byte as before, so
    // the blob output is deterministic.
    for (const auto& [path, bytes] : blobs) EXPECT_EQ(read_file(path), bytes) << path;
}

TEST(AssetPacker, RefusesABrokenConfiguration) {
    TempDir dir;
    // The JSON stops after a key, so parsing fails, and the packer must exit with 1 rather than 0.
    dir.write("conf.json", "{\"version\": ");
    EXPECT_EQ(pack(dir.path / "dist", dir.path / "public", dir.path / "out", dir.path / "conf.json").status, 1);
}

}  // namespace
