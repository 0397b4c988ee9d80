/*
 * Drives the branding commands set_branding_image, set_header_logos and refresh_branding_config
 * through the fixture's call. Each test checks both the reply and public/images/branding.json
 * under the per-test project folder. Pictures are copied into public/images (logo and background)
 * or public/images/header-logos, and the tests read the copies back to compare bytes. In the
 * replies shown, the keys come as ok, logo, background and header_logos. The file is written with
 * sorted keys, two-space indent and headerLogos in camel case. Refresh checks stored values
 * against the folder, while setting an image passes the other stored values through.
 */
#include "tools/branding.h"

#include "fixture.h"

#include <gmock/gmock.h>

namespace tools_test {
namespace {

// The helpers reread branding.json on each call, so every assertion sees what the last command
// wrote.
class BrandingTest : public ToolsTest {
public:
    fs::path images() const { return project / "public/images"; }
    std::string branding() const { return read_file(images() / "branding.json"); }
    nlohmann::json branding_json() const { return nlohmann::json::parse(branding()); }
    // The source lives under dir/src, outside the project, so each command really copies it into
    // public/images.
    fs::path source(const std::string& name, const std::string& bytes = "picture") const {
        fs::path path = dir / "src" / name;
        write_file(path, bytes);
        return path;
    }
};

TEST_F(BrandingTest, KindChoosesLogoOrBackgroundAndTheExtensionIsKept) {
    struct Case {
        const char* kind;
        const char* source;
        const char* file;  // the copy's name
        bool logo;
    };
    // LOGO and Logotipo pick logo, while LOGÓ, with its accented letter, falls to background like
    // bg, fundo and an empty kind. The copy keeps the source's last extension as written:
    // Marca.JPEG gives logo.JPEG and a.b.webp gives bg.webp. noext and the dot file .hidden have
    // no extension, so png is used.
    const Case cases[] = {
        {"LOGO", "a.png", "logo.png", true},  {"Logotipo", "Marca.JPEG", "logo.JPEG", true},
        {"bg", "fundo.jpg", "bg.jpg", false}, {"Background", "noext", "bg.png", false},
        {"", ".hidden", "bg.png", false},     {"fundo", "a.b.webp", "bg.webp", false},
        {"LOGÓ", "x.gif", "bg.gif", false},
    };
    for (const auto& c : cases) {
        // Each source gets distinct bytes, so the read-back proves this case's copy landed rather
        // than one from an earlier case.
        auto src = source(c.source, std::string("bytes of ") + c.source);
        auto reply = call("set_branding_image", {{"kind", c.kind}, {"sourcePath", src.string()}});
        ASSERT_TRUE(reply.ok) << c.kind << ": " << reply.error_text();
        EXPECT_EQ(read_file(images() / c.file), std::string("bytes of ") + c.source) << c.kind;
        EXPECT_EQ(reply.value[c.logo ? "logo" : "background"], c.file) << c.kind;
        EXPECT_EQ(branding_json()[c.logo ? "logo" : "background"], c.file) << c.kind;
    }
}

TEST_F(BrandingTest, SetImageKeepsTheStoredValuesAndDropsOtherKeys) {
    // The stored file carries a stray key and a headerLogos list that mixes strings with a number.
    write_file(images() / "branding.json",
               R"({"logo": "old.png", "extra": 1, "headerLogos": ["header-logos/gone.png", 5, "https://x/y.png"]})");
    auto reply = call("set_branding_image", {{"kind", "bg"}, {"sourcePath", source("b.jpg").string()}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    // The number is dropped from the list and extra vanishes, but the https entry survives:
    // setting an image does not check values against the folder the way refresh does.
    EXPECT_EQ(
        reply.value.dump(),
        R"({"ok":true,"logo":"old.png","background":"bg.jpg","header_logos":["header-logos/gone.png","https://x/y.png"]})");
    // The rewrite sorts keys, indents by two spaces and ends without a newline, so this comparison
    // is byte-exact.
    EXPECT_EQ(branding(),
              "{\n  \"background\": \"bg.jpg\",\n  \"headerLogos\": [\n    \"header-logos/gone.png\",\n"
              "    \"https://x/y.png\"\n  ],\n  \"logo\": \"old.png\"\n}");

    // Without a stored list the file says null, and so does the answer.
    write_file(images() / "branding.json", R"({"background": "bg.jpg"})");
    reply = call("set_branding_image", {{"kind", "logo"}, {"sourcePath", source("l.png").string()}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_TRUE(reply.value["header_logos"].is_null());
    EXPECT_EQ(branding(), "{\n  \"background\": \"bg.jpg\",\n  \"headerLogos\": null,\n  \"logo\": \"logo.png\"\n}");
}

TEST_F(BrandingTest, AFailedCopyKeepsTheBrandingFileAndThePicture) {
    write_file(images() / "branding.json", R"({"logo": "logo.png"})");
    write_file(images() / "logo.png", "old logo");
    // A missing source and a directory used as source both fail with the system's error text;
    // AnyOf accepts either message for each.
    for (const fs::path& bad : {dir / "missing.png", dir}) {
        auto reply = call("set_branding_image", {{"kind", "logo"}, {"sourcePath", bad.string()}});
        EXPECT_FALSE(reply.ok);
        EXPECT_THAT(reply.error_text(), ::testing::AnyOf("No such file or directory", "Is a directory"));
    }
    EXPECT_EQ(read_file(images() / "logo.png"), "old logo");
    // The file keeps even its original one-line formatting, which shows it was not rewritten.
    EXPECT_EQ(branding(), R"({"logo": "logo.png"})");

    // A picture copied onto itself keeps its bytes.
    ASSERT_TRUE(call("set_branding_image", {{"kind", "logo"}, {"sourcePath", (images() / "logo.png").string()}}).ok);
    // Header logos land in header-logos under the source's file name, so this copies logo.png to
    // header-logos/logo.png, and the next call copies that file onto itself.
    ASSERT_TRUE(call("set_header_logos", {{"paths", {(images() / "logo.png").string()}}}).ok);
    ASSERT_TRUE(call("set_header_logos", {{"paths", {(images() / "header-logos/logo.png").string()}}}).ok);
    EXPECT_EQ(read_file(images() / "logo.png"), "old logo");
    EXPECT_EQ(read_file(images() / "header-logos/logo.png"), "old logo");
}

TEST_F(BrandingTest, HeaderLogosAreCopiedNamedAndListedOnce) {
    write_file(images() / "branding.json", R"({"logo": "logo.png", "background": "bg.png", "headerLogos": ["x"]})");
    fs::path first = dir / "a" / "same.png";
    fs::path second = dir / "b" / "same.png";
    write_file(first, "first");
    write_file(second, "second");
    // The name holds apostrophes and double quotes, which the copy turns into underscores while
    // keeping the space.
    auto quoted = source("o'brien's \"x\".svg");
    // first and second share the name same.png: the later one's bytes win, and the name is listed
    // once, in its first-seen position.
    auto reply = call("set_header_logos", {{"paths", {first.string(), quoted.string(), second.string()}}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["header_logos"], nlohmann::json({"header-logos/same.png", "header-logos/o_brien_s _x_.svg"}));
    EXPECT_EQ(reply.value["logo"], "logo.png");
    EXPECT_EQ(read_file(images() / "header-logos/same.png"), "second");
    EXPECT_TRUE(fs::exists(images() / "header-logos/o_brien_s _x_.svg"));
    // The new list replaces the stored ["x"] wholesale and matches the reply.
    EXPECT_EQ(branding_json()["headerLogos"], reply.value["header_logos"]);

    // An empty list names no logo, and a later refresh keeps it without listing the folder.
    reply = call("set_header_logos", {{"paths", nlohmann::json::array()}});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value["header_logos"], nlohmann::json::array());
    EXPECT_THAT(branding(), ::testing::HasSubstr("\"headerLogos\": [],"));
    reply = call("refresh_branding_config");
    EXPECT_EQ(reply.value["header_logos"], nlohmann::json::array());
}

TEST_F(BrandingTest, AFailedHeaderLogoCopyStopsAndKeepsTheBrandingFile) {
    // A branding file that is not JSON, which the failing call must leave untouched.
    write_file(images() / "branding.json", "not json");
    auto good = source("good.png");
    const std::string missing = (dir / "nope.png").string();
    // Copies run in order and stop at the first failure: good.png is already copied, and later.png
    // never is.
    auto reply = call("set_header_logos", {{"paths", {good.string(), missing, source("later.png").string()}}});
    EXPECT_EQ(reply.error_text(), "Falha ao copiar " + missing + ": No such file or directory");
    EXPECT_TRUE(fs::exists(images() / "header-logos/good.png"));
    EXPECT_FALSE(fs::exists(images() / "header-logos/later.png"));
    EXPECT_EQ(branding(), "not json");

    // A broken branding file is replaced by a valid one; logo and background become null.
    reply = call("set_header_logos", {{"paths", {good.string()}}});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(branding(),
              "{\n  \"background\": null,\n  \"headerLogos\": [\n    \"header-logos/good.png\"\n  ],\n"
              "  \"logo\": null\n}");
}

TEST_F(BrandingTest, RefreshListsTheFolderSortedWhenNoListIsStored) {
    // Only names with a stem and an image extension, in any letter case, are listed. notes.txt,
    // the stemless .png, e. with its empty extension and the folder x.png are all left out.
    for (const char* name : {"c.PNG", "B.png", "a.png", "notes.txt", "d.jpeg", ".png", "e.", "f.WebP"})
        write_file(images() / "header-logos" / name, "x");
    fs::create_directories(images() / "header-logos/x.png");
    // No file, a headerLogos string and a headerLogos number all count as no stored list; the
    // first case runs before any branding file exists.
    for (const char* stored : {"", R"({"headerLogos": "header-logos/a.png"})", R"({"headerLogos": 3})"}) {
        if (*stored) write_file(images() / "branding.json", stored);
        auto reply = call("refresh_branding_config");
        ASSERT_TRUE(reply.ok) << reply.error_text();
        // The expected order a, B, c, d, f shows that the sort ignores letter case.
        EXPECT_EQ(
            reply.value.dump(),
            R"({"ok":true,"logo":null,"background":null,"header_logos":["header-logos/a.png","header-logos/B.png",)"
            R"("header-logos/c.PNG","header-logos/d.jpeg","header-logos/f.WebP"]})")
            << stored;
        // The folder listing is also written back to branding.json.
        EXPECT_EQ(branding_json()["headerLogos"], reply.value["header_logos"]);
    }
}

TEST_F(BrandingTest, RefreshKeepsOnlyValuesNamingFilesOfTheFolder) {
    write_file(images() / "logo.png", "x");
    write_file(images() / "header-logos/h.png", "x");
    fs::create_directories(images() / "folder.png");
    // A value is kept when it names a regular file under public/images after a leading slash, ./
    // and images/ segments and backslashes are handled. URLs in any case, anything with .. (even
    // a..png), missing files, the folder folder.png and the empty string are dropped.
    const std::pair<const char*, bool> cases[] = {
        {"logo.png", true},
        {"./images/logo.png", true},
        {"/logo.png", true},
        {".\\images\\logo.png", true},
        {"images/images/./logo.png", true},
        {"http://x/logo.png", false},
        {"https://x/logo.png", false},
        {"../proj/public/images/logo.png", false},
        {"a..png", false},
        {"missing.png", false},
        {"folder.png", false},
        {"", false},
        {"header-logos/h.png", true},
        {"HTTP://x/logo.png", false},
    };
    for (const auto& [value, kept] : cases) {
        // One value fills logo, background and both list entries, so each case decides all three
        // fields at once.
        nlohmann::json stored = {{"logo", value}, {"background", value}, {"headerLogos", {value, value}}};
        write_file(images() / "branding.json", stored.dump());
        auto reply = call("refresh_branding_config");
        ASSERT_TRUE(reply.ok) << reply.error_text();
        // A rejected logo or background becomes null, while rejected list entries are removed,
        // leaving an empty list.
        nlohmann::json expected = kept ? nlohmann::json(value) : nlohmann::json(nullptr);
        EXPECT_EQ(reply.value["logo"], expected) << value;
        EXPECT_EQ(reply.value["background"], expected) << value;
        // Duplicates stay; the values go back as stored.
        EXPECT_EQ(reply.value["header_logos"], kept ? nlohmann::json({value, value}) : nlohmann::json::array())
            << value;
        EXPECT_EQ(branding_json()["logo"], expected) << value;
    }
}

TEST_F(BrandingTest, FromTheBackendFolderTheProjectIsItsParent) {
    // When the working folder is named backend, its parent is taken as the project. Refresh then
    // creates header-logos and branding.json there and creates nothing under backend.
    fs::create_directories(project / "backend");
    fs::current_path(project / "backend");
    auto reply = call("refresh_branding_config");
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_TRUE(fs::is_directory(project / "public/images/header-logos"));
    EXPECT_TRUE(fs::exists(project / "public/images/branding.json"));
    EXPECT_FALSE(fs::exists(project / "backend/public"));
}

TEST(BrandingNames, FileNamesAndExtensions) {
    // file_name_of drops trailing slashes and a final . segment. A path ending in .., the root, an
    // empty path and . yield no name.
    const std::pair<const char*, std::optional<std::string>> names[] = {
        {"/a/b.png", "b.png"},  {"b.png", "b.png"},  {"a/b/", "b"},      {"a/b/.", "b"},
        {"a/..", std::nullopt}, {"/", std::nullopt}, {"", std::nullopt}, {".", std::nullopt},
    };
    for (const auto& [path, expected] : names) EXPECT_EQ(tools::file_name_of(path), expected) << path;
    // An image needs a stem and an image extension as the last suffix, matched without regard to
    // case.
    EXPECT_TRUE(tools::is_header_logo_image("x/A.JPG"));
    EXPECT_FALSE(tools::is_header_logo_image("x/.svg"));
    EXPECT_FALSE(tools::is_header_logo_image("x/png"));
    EXPECT_FALSE(tools::is_header_logo_image("x/a.png.txt"));
}

}  // namespace
}  // namespace tools_test
