/*
 * Checks the get_app_version_config report, which reads the version from package.json, the backend
 * manifest and lock, the shell configuration with its bundle number, three .env files and
 * manifest.json, and says whether they agree. make_version_project builds a project with the three
 * required files, plus the optional ones when its last argument is true; most tests then overwrite
 * one file and read a single field, the consistent flag or the error. find_app_root and
 * build_number, which turns a version into the bundle number the shell configuration is compared
 * with, are also tested on their own.
 */
#include "tools/version_report.h"

#include "fixture.h"

#include <gmock/gmock.h>

namespace tools_test {
namespace {

using ::testing::HasSubstr;

class VersionReportTest : public ToolsTest {};

// The download URL a 1.5.20 manifest must carry to count as consistent; a URL naming another
// version makes the report inconsistent.
const std::string kUrl1520 =
    std::string(tools::kReleaseBaseUrl) + "/releases/download/v1.5.20/catalogo_tamvik_x64-setup.exe";

TEST_F(VersionReportTest, ReportsEveryFileInOrderThroughTheCommand) {
    // true adds the optional files; the shell configuration and manifest are then overwritten to
    // hold a numeric bundle version and the full download URL.
    make_version_project(project, "1.5.20", true);
    write_file(project / "backend/shell.conf.json",
               R"({"version": "1.5.20", "bundle": {"macOS": {"bundleVersion": 10520}}})");
    write_file(project / "manifest.json", R"({"appVersion": "1.5.20", "appDownloadUrl": ")" + kUrl1520 + R"("})");

    // Any argument object is ignored.
    auto reply = call("get_app_version_config", {{"version", "9.9.9"}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    // The report keeps this key order; the numeric bundleVersion comes back as the text "10520",
    // and app_root is the project folder.
    nlohmann::ordered_json expected = {{"resolved_version", "1.5.20"},        {"consistent", true},
                                       {"package_json_version", "1.5.20"},    {"backend_manifest_version", "1.5.20"},
                                       {"shell_config_version", "1.5.20"},    {"shell_config_bundle_version", "10520"},
                                       {"backend_lock_version", "1.5.20"},    {"env_production_version", "1.5.20"},
                                       {"env_development_version", "1.5.20"}, {"env_example_version", "1.5.20"},
                                       {"manifest_app_version", "1.5.20"},    {"manifest_download_url", kUrl1520},
                                       {"app_root", project.string()}};
    EXPECT_EQ(reply.value.dump(), expected.dump());
}

// Missing optional files give null fields, and null fields never make this report inconsistent.
TEST_F(VersionReportTest, OnlyTheRequiredFilesGiveNullsAndAreConsistent) {
    make_version_project(project, "2.0.0", false);
    auto reply = call("get_app_version_config");
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["consistent"], true);
    for (const char* key :
         {"shell_config_bundle_version", "backend_lock_version", "env_production_version", "env_development_version",
          "env_example_version", "manifest_app_version", "manifest_download_url"})
        EXPECT_TRUE(reply.value[key].is_null()) << key;
}

// One file changed from the consistent 1.5.20 project; what the report then says.
struct ConsistencyCase {
    // Relative to the project; content replaces the file make_version_project wrote.
    const char* file;
    std::string content;
    const char* field;
    // The field's expected JSON; null where the value is missing or not usable.
    nlohmann::json value;
    bool consistent;
};

// In the shell configuration a bundleVersion of "10520" as text counts like the number; 10502
// differs from build_number("1.5.20") = 10520 and breaks consistency; 10520.0 and
// 18446744073709551615 give null and are ignored; -7 is reported as "-7" and disagrees.
TEST_F(VersionReportTest, ConsistencyFollowsEachFile) {
    // In .env files quotes are kept, so "\"1.5.20\"" disagrees; blanks around key and value and a
    // CR are dropped and the first matching line wins; commented, export-prefixed and "KEY ="
    // lines do not count; an empty value is reported as "" and disagrees. A manifest whose URL
    // names v1.5.2 disagrees despite the right appVersion; a non-object manifest or a numeric
    // appVersion gives null.
    const ConsistencyCase cases[] = {
        {"backend/shell.conf.json", R"({"version":"1.5.20","bundle":{"macOS":{"bundleVersion":"10520"}}})",
         "shell_config_bundle_version", "10520", true},
        {"backend/shell.conf.json", R"({"version":"1.5.20","bundle":{"macOS":{"bundleVersion":10502}}})",
         "shell_config_bundle_version", "10502", false},
        {"backend/shell.conf.json", R"({"version":"1.5.20","bundle":{"macOS":{"bundleVersion":10520.0}}})",
         "shell_config_bundle_version", nullptr, true},
        {"backend/shell.conf.json", R"({"version":"1.5.20","bundle":{"macOS":{"bundleVersion":18446744073709551615}}})",
         "shell_config_bundle_version", nullptr, true},
        {"backend/shell.conf.json", R"({"version":"1.5.20","bundle":{"macOS":{"bundleVersion":-7}}})",
         "shell_config_bundle_version", "-7", false},
        {"backend/shell.conf.json", R"({"version":"1.5.21"})", "shell_config_version", "1.5.21", false},
        {".env.production", "UI_APP_VERSION=\"1.5.20\"\n", "env_production_version", "\"1.5.20\"", false},
        {".env.production", "  UI_APP_VERSION=  1.5.20 \r\nUI_APP_VERSION=0.0.1\n", "env_production_version", "1.5.20",
         true},
        {".env.production", "# UI_APP_VERSION=0.1\nexport UI_APP_VERSION=0.1\nUI_APP_VERSION =0.1\n",
         "env_production_version", nullptr, true},
        {".env.development", "UI_APP_VERSION=\n", "env_development_version", "", false},
        {"manifest.json",
         R"({"appVersion":"1.5.20","appDownloadUrl":")" + std::string(tools::kReleaseBaseUrl) +
             R"(/releases/download/v1.5.2/catalogo_tamvik_x64-setup.exe"})",
         "manifest_app_version", "1.5.20", false},
        {"manifest.json", "[1, 2]", "manifest_download_url", nullptr, true},
        {"manifest.json", R"({"appVersion": 1520})", "manifest_app_version", nullptr, true},
        {"backend/package.lock", "[[package]]\nversion = \"9\"\nname = \"catalogo_tamvik\"\n", "backend_lock_version",
         nullptr, true},
        {"backend/package.lock", "[[package]]  \nname = \"catalogo_tamvik\"\nversion = 1.5.20\nversion = \"1.5.20\"\n",
         "backend_lock_version", nullptr, true},
        {"backend/package.lock", "[[package]]\nname = \"catalogo_tamvik\"\n[other]\nversion = \"1.0\"\n",
         "backend_lock_version", "1.0", false},
        {"backend/package.lock", "[[package]]\nname = \"catalogo_tamvik\"\n[[bin]]\nversion = \"1.0\"\n",
         "backend_lock_version", nullptr, true},
        {"backend/package.toml", "[package]\nname = \"x\"\nversion = \"1.5.20\" # the release\n",
         "backend_manifest_version", "1.5.20", true},
        {"backend/package.toml", "[dependencies]\nversion = \"0.1\"\n  [package]  \n\n  version=\"1.5.20\"\n",
         "backend_manifest_version", "1.5.20", true},
    };
    // In the lock the version must follow the backend's name line inside its [[package]] block, so
    // a version line before the name gives null; a [table] header does not end the block but a
    // [[bin]] header does. In the backend manifest a trailing comment is allowed, an earlier
    // [dependencies] version is passed over, and an indented [package] header with trailing blanks
    // still opens the section.
    for (const auto& c : cases) {
        // Each case starts from a fresh project; removing manifest.json leaves the manifest fields
        // null unless the case writes that file.
        make_version_project(project, "1.5.20", true);
        fs::remove(project / "manifest.json");
        write_file(project / c.file, c.content);
        auto reply = call("get_app_version_config");
        ASSERT_TRUE(reply.ok) << c.file << " " << c.content << ": " << reply.error_text();
        EXPECT_EQ(reply.value[c.field].dump(), c.value.dump()) << c.file << " " << c.content;
        EXPECT_EQ(reply.value["consistent"], c.consistent) << c.file << " " << c.content;
    }
}

struct FailureCase {
    const char* file;
    std::string content;
    std::string expected;  // the error text, "{}" standing for the file's full path
};

// Every failure names the file's full path; a required file without a string version, such as an
// array package.json or a numeric version in the shell configuration, fails instead of giving
// null.
TEST_F(VersionReportTest, FailuresNameTheFile) {
    // In package.json a leading BOM makes parsing fail and an invalid UTF-8 byte makes reading
    // fail. In the backend manifest a version outside [package] is not found, an unquoted or
    // dotted version key is an invalid line, and a BOM before [package] hides the header. The
    // optional manifest.json and .env.example also stop the report when they cannot be parsed or
    // read.
    const FailureCase cases[] = {
        {"package.json", R"({"name": "x"})", "Campo version não encontrado em {}"},
        {"package.json", R"(["version"])", "Campo version não encontrado em {}"},
        {"package.json", "\xEF\xBB\xBF{\"version\": \"1.5.20\"}", "Falha ao interpretar {}: "},
        {"package.json", "{\"version\": \"1.5\xFF\"}", "Falha ao ler {}: "},
        {"backend/shell.conf.json", R"({"version": 1})", "Campo version não encontrado em {}"},
        {"backend/shell.conf.json", "{nope", "Falha ao interpretar {}: "},
        {"backend/package.toml", "[package]\nname = \"x\"\n[dependencies]\nversion = \"1\"\n",
         "Campo version não encontrado na seção [package] de {}"},
        {"backend/package.toml", "version = \"1\"\n", "Campo version não encontrado na seção [package] de {}"},
        {"backend/package.toml", "[package]\nversion = 1.5.20\n", "Linha de versão inválida em {}"},
        {"backend/package.toml", "[package]\nversion.workspace = true\n", "Linha de versão inválida em {}"},
        {"backend/package.toml", "\xEF\xBB\xBF[package]\nversion = \"1\"\n",
         "Campo version não encontrado na seção [package] de {}"},
        {"manifest.json", "not json", "Falha ao interpretar {}: "},
        {".env.example", "UI_APP_VERSION=\xC3\n", "Falha ao ler {}: "},
    };
    for (const auto& c : cases) {
        make_version_project(project, "1.5.20", false);
        write_file(project / c.file, c.content);
        auto reply = call("get_app_version_config");
        ASSERT_FALSE(reply.ok) << c.file << " " << c.content;
        std::string expected = c.expected;
        expected.replace(expected.find("{}"), 2, (project / c.file).string());
        EXPECT_THAT(reply.error_text(), ::testing::StartsWith(expected)) << c.content;
        // Messages ending in ": " are followed by the underlying error, so the full text must be
        // longer than the prefix.
        if (expected.ends_with(": ")) {
            EXPECT_GT(reply.error_text().size(), expected.size());
        }
    }
}

TEST_F(VersionReportTest, ProjectFolderSearch) {
    // Found from the backend folder, and up to eight levels below the project.
    make_version_project(project, "1.0.0", false);
    // The search goes upward from the start folder: eight levels below the project still reach it,
    // a ninth does not.
    EXPECT_EQ(tools::find_app_root(project / "backend"), project);
    fs::path deep = project;
    for (int i = 0; i < 8; ++i) deep /= "d";
    EXPECT_EQ(tools::find_app_root(deep), project);
    EXPECT_EQ(tools::find_app_root(deep / "d"), std::nullopt);

    // A folder without the shell configuration is passed over; a folder named package.json counts.
    fs::path outer = dir / "outer";
    // Only existence is checked, so a directory named package.json satisfies it.
    fs::create_directories(outer / "package.json");
    write_file(outer / "backend/package.toml", "");
    write_file(outer / "backend/shell.conf.json", "");
    fs::path inner = outer / "inner";
    write_file(inner / "package.json", "{}");
    write_file(inner / "backend/package.toml", "");
    // inner has no backend/shell.conf.json and is passed over; outer, two levels above the start,
    // is taken.
    EXPECT_EQ(tools::find_app_root(inner / "x"), outer);

    fs::create_directories(dir / "nowhere");
    // With no project above the current folder the command fails and names that folder.
    fs::current_path(dir / "nowhere");
    auto reply = call("get_app_version_config");
    EXPECT_EQ(reply.error_text(), "Raiz do app não encontrada a partir de " + (dir / "nowhere").string());
}

TEST(BuildNumber, FirstThreeNumericPieces) {
    // Each of the first three dot-separated pieces is read from its leading digits, 0 when it has
    // none or overflows, and combined as a*10000 + b*100 + c without carrying: "v1.2.3" gives 0 +
    // 200 + 3 = 203, "1.100.0" gives 10000 + 10000 = 20000, and "1.2.3-beta.4" reads 3 from
    // "3-beta". The result is 64-bit unsigned and wraps: 1844674407370956 * 10000 exceeds 2^64 by
    // 8384.
    const std::pair<const char*, const char*> cases[] = {
        {"1.5.20", "10520"},
        {"2", "20000"},
        {"1.5", "10500"},
        {"1.2.3-beta.4", "10203"},
        {"1.2.3.4", "10203"},
        {"v1.2.3", "203"},
        {"1.100.0", "20000"},
        {"+1.-2.3", "3"},
        {"", "0"},
        {"1..7", "10007"},
        {"99999999999999999999.1.1", "101"},
        {"1844674407370955.0.0", "18446744073709550000"},
        {"1844674407370956.0.0", "8384"},
    };
    for (const auto& [version, expected] : cases) EXPECT_EQ(tools::build_number(version), expected) << version;
}

}  // namespace
}  // namespace tools_test
