/*
 * Checks set_app_version_config, which trims and validates the version, writes it into every
 * project file the report reads, and answers with that report. Line-based files (package.json,
 * backend manifest and lock, .env files, and manifest.json when both its keys have lines) change
 * only their version lines, while the shell configuration, and a manifest lacking a line, are
 * rendered anew as sorted two-space JSON whose numbers keep their original text. Failures found
 * while reading or validating leave the project untouched, and a failed write leaves no partial
 * file. The rewrite and validation helpers are also tested one by one.
 */
#include "tools/version_rewrite.h"

#include "common/assert_ok.h"
#include "fixture.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>

#include <map>

namespace tools_test {
namespace {

class VersionRewriteTest : public ToolsTest {
public:
    // Every file of the project with its bytes.
    std::map<std::string, std::string> snapshot() const {
        // Relative path to content for every regular file under the project, used to prove a
        // failure changed nothing and to count files, so a leftover temporary file would show.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(project))
            if (entry.is_regular_file()) files[fs::relative(entry.path(), project).string()] = read_file(entry.path());
        return files;
    }
};

// The download URL a manifest for version receives.
std::string url_for(const std::string& version) {
    return std::string(tools::kReleaseBaseUrl) + "/releases/download/v" + version + "/catalogo_tamvik_x64-setup.exe";
}

TEST_F(VersionRewriteTest, RewritesEveryFileAndAnswersAConsistentReport) {
    // package.json uses CR LF; only its version value changes.
    write_file(project / "package.json",
               "{\r\n  \"name\": \"x\",\r\n  \"version\": \"1.5.20\",\r\n  \"private\": true\r\n}");
    // The version line keeps its tab but loses its trailing comment; the version under [deps] is
    // left alone.
    write_file(project / "backend/package.toml",
               "# manifest\n[package]\nname = \"catalogo_tamvik\"\n\tversion = \"1.5.20\" # bump me\n[deps]\nversion = "
               "\"3\"\n");
    // This file is rendered anew: sorted keys, LF endings, two-space indent, the non-ASCII title
    // kept; bundle.macOS gains bundleVersion and loses fileVersion while keep stays.
    write_file(
        project / "backend/shell.conf.json",
        "{\r\n  \"version\": \"1.5.20\",\r\n  \"bundle\": {\"macOS\": {\"fileVersion\": \"x\", \"keep\": 1}},\r\n"
        "  \"a\": [],\r\n  \"z\": {}, \"title\": \"Catálogo\"\r\n}\r\n");
    // Only the version in the backend's [[package]] block changes; the sqlite block and the
    // top-level version = 1 stay.
    write_file(project / "backend/package.lock",
               "version = 1\n\n[[package]]\nname = \"sqlite\"\nversion = \"3.53.2\"\nsha256 = \"ab\"\n\n"
               "[[package]]\nname = \"catalogo_tamvik\"\n  version = \"1.5.20\"\n");
    // Every UI_APP_VERSION line is rewritten, the indented one keeping its indent but losing its
    // comment, and CR LF is kept.
    write_file(project / ".env.production", "A=1\r\nUI_APP_VERSION=1.5.20\r\nB=2\r\n  UI_APP_VERSION=old # x\r\n");
    // No version line here, so one is appended; the file has no line ending, so LF is used and
    // added after A=1 too.
    write_file(project / ".env.development", "A=1");
    // An empty file becomes just the version line.
    write_file(project / ".env.example", "");
    // Both keys have lines, so they are replaced in place; " : " becomes ": " and db.version is
    // untouched.
    write_file(project / "manifest.json",
               "{\n  \"db\": {\"version\": 3},\n  \"appVersion\": \"1.5.20\",\n"
               "  \"appDownloadUrl\" : \"old\"\n}");

    // Blanks around the version are trimmed before writing; its first three numbers 1.6.0 give the
    // bundle number 10600.
    auto reply = call("set_app_version_config", {{"version", " 1.6.0-rc.1+b2 \t"}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["resolved_version"], "1.6.0-rc.1+b2");
    EXPECT_EQ(reply.value["consistent"], true);
    EXPECT_EQ(reply.value["shell_config_bundle_version"], "10600");

    const std::string v = "1.6.0-rc.1+b2";
    EXPECT_EQ(read_file(project / "package.json"),
              "{\r\n  \"name\": \"x\",\r\n  \"version\": \"" + v + "\",\r\n  \"private\": true\r\n}");
    EXPECT_EQ(
        read_file(project / "backend/package.toml"),
        "# manifest\n[package]\nname = \"catalogo_tamvik\"\n\tversion = \"" + v + "\"\n[deps]\nversion = \"3\"\n");
    EXPECT_EQ(read_file(project / "backend/shell.conf.json"),
              "{\n  \"a\": [],\n  \"bundle\": {\n    \"macOS\": {\n      \"bundleVersion\": \"10600\",\n"
              "      \"keep\": 1\n    }\n  },\n  \"title\": \"Catálogo\",\n  \"version\": \"" +
                  v + "\",\n  \"z\": {}\n}\n");
    EXPECT_EQ(read_file(project / "backend/package.lock"),
              "version = 1\n\n[[package]]\nname = \"sqlite\"\nversion = \"3.53.2\"\nsha256 = \"ab\"\n\n"
              "[[package]]\nname = \"catalogo_tamvik\"\n  version = \"" +
                  v + "\"\n");
    EXPECT_EQ(read_file(project / ".env.production"),
              "A=1\r\nUI_APP_VERSION=" + v + "\r\nB=2\r\n  UI_APP_VERSION=" + v + "\r\n");
    EXPECT_EQ(read_file(project / ".env.development"), "A=1\nUI_APP_VERSION=" + v + "\n");
    EXPECT_EQ(read_file(project / ".env.example"), "UI_APP_VERSION=" + v + "\n");
    EXPECT_EQ(read_file(project / "manifest.json"), "{\n  \"db\": {\"version\": 3},\n  \"appVersion\": \"" + v +
                                                        "\",\n  \"appDownloadUrl\": \"" + url_for(v) + "\"\n}");
    // Nothing but the files themselves is left behind.
    EXPECT_EQ(snapshot().size(), 8u);
}

TEST_F(VersionRewriteTest, MissingOptionalFilesStayMissing) {
    // Only the three required files exist, before and after the rewrite.
    make_version_project(project, "1.0.0", false);
    auto reply = call("set_app_version_config", {{"version", "1.0.1"}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(snapshot().size(), 3u);
    EXPECT_TRUE(reply.value["manifest_app_version"].is_null());
}

TEST_F(VersionRewriteTest, RefusedVersionsChangeNothing) {
    // After trimming, including U+3000, an empty text gets the first message; the version must
    // start with a digit; any white space inside, whether space, no-break space or newline, gets
    // the spaces message; anything else outside letters, digits, dot, hyphen and plus, such as _,
    // / or é, gets the last.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Informe uma versão"},
        {" \t\u3000", "Informe uma versão"},
        {"v1.2.3", "A versão precisa começar com número"},
        {"1.2 3", "A versão não pode conter espaços"},
        {"1.2\u00A03", "A versão não pode conter espaços"},
        {"1.2_3", "Use apenas letras, números, ponto, hífen e sinal de mais na versão"},
        {"1/2", "Use apenas letras, números, ponto, hífen e sinal de mais na versão"},
        {"1.2\n3", "A versão não pode conter espaços"},
        {"1.2é", "Use apenas letras, números, ponto, hífen e sinal de mais na versão"},
    };
    make_version_project(project, "1.0.0", true);
    const auto before = snapshot();
    for (const auto& [version, expected] : cases) {
        auto reply = call("set_app_version_config", {{"version", version}});
        EXPECT_EQ(reply.error_text(), expected) << version;
    }
    // A number instead of a string is refused too.
    EXPECT_EQ(call("set_app_version_config", {{"version", 2}}).ok, false);
    // None of the refusals touched any file.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(VersionRewriteTest, RewriteFailuresBeforeAnyWriteChangeNothing) {
    struct Case {
        const char* file;
        std::string content;
        std::string expected;  // error text; "{}" is the project folder
    };
    // A one-line package.json gives no version line to rewrite, and a [package] header followed by
    // a comment is not taken as the header; malformed or non-object shell configuration and
    // manifest are refused, as are unreadable optional files.
    const Case cases[] = {
        {"package.json", R"({"name": "x", "version": "1.0.0"})", "Campo version não encontrado no JSON"},
        {"backend/package.toml", "[package] # main\nversion = \"1.0.0\"\n",
         "Campo version não encontrado na seção [package]"},
        {"backend/shell.conf.json", "{", "Falha ao interpretar shell.conf.json: "},
        {"backend/shell.conf.json", "[]", "shell.conf.json precisa ser um objeto JSON"},
        {"manifest.json", "{\n  \"appVersion\": \"1\",\n  oops\n}", "Falha ao interpretar manifest.json: "},
        {"manifest.json", "[\n\"appVersion\": 1\n]", "Falha ao interpretar manifest.json: "},
        {"manifest.json", "[]", "manifest.json precisa ser um objeto JSON"},
        // An optional file that cannot be read stops the command before the first write.
        {".env.development", "UI_APP_VERSION=\xFF\n", "Falha ao ler {}/.env.development: "},
        {"backend/package.lock", "\xC3(", "Falha ao ler {}/backend/package.lock: "},
    };
    for (const auto& c : cases) {
        make_version_project(project, "1.0.0", true);
        // The manifest is absent unless the case writes it, so only the case's file can fail.
        fs::remove(project / "manifest.json");
        write_file(project / c.file, c.content);
        const auto before = snapshot();
        auto reply = call("set_app_version_config", {{"version", "2.0.0"}});
        std::string expected = c.expected;
        // Here "{}" is the project folder, with the file's relative path after it.
        if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, project.string());
        EXPECT_THAT(reply.error_text(), ::testing::StartsWith(expected)) << c.file << " " << c.content;
        // Nothing changed, not even files that come before the failing one, since every file is
        // checked before the first write.
        EXPECT_EQ(snapshot(), before) << c.file;
    }
}

TEST_F(VersionRewriteTest, AFailedWriteLeavesNoTornFile) {
    make_version_project(project, "1.0.0", true);
    // package.json stays small; the backend manifest cannot be written within the size limit.
    write_file(project / "backend/package.toml", "[package]\nversion = \"1.0.0\"\n# " + std::string(8192, 'x') + "\n");
    const std::string toml_before = read_file(project / "backend/package.toml");

    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the test
    // process.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    // Only the soft limit is lowered; limit and handler are both restored right after the call so
    // later steps and tests write normally.
    limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto reply = call("set_app_version_config", {{"version", "2.0.0"}});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    EXPECT_THAT(reply.error_text(),
                ::testing::StartsWith("Falha ao gravar " + (project / "backend/package.toml").string() + ": "));
    // package.json was written before the failure and holds the new version; the manifest is
    // unchanged and the shell configuration, due after it, was never reached.
    EXPECT_THAT(read_file(project / "package.json"), ::testing::HasSubstr("\"version\": \"2.0.0\""));
    EXPECT_EQ(read_file(project / "backend/package.toml"), toml_before);
    EXPECT_THAT(read_file(project / "backend/shell.conf.json"), ::testing::HasSubstr("1.0.0"));
    // No file ending in .tmp is left anywhere under the project.
    for (const auto& entry : fs::recursive_directory_iterator(project))
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

// The link stays a link and its target receives the new text; a 0640 mode survives the rewrite.
TEST_F(VersionRewriteTest, AFileLinkIsWrittenThroughAndModesAreKept) {
    make_version_project(project, "1.0.0", false);
    fs::rename(project / "package.json", dir / "real-package.json");
    fs::create_symlink(dir / "real-package.json", project / "package.json");
    fs::permissions(project / "backend/package.toml", fs::perms(0640));
    ASSERT_TRUE(call("set_app_version_config", {{"version", "1.1.0"}}).ok);
    EXPECT_TRUE(fs::is_symlink(project / "package.json"));
    EXPECT_THAT(read_file(dir / "real-package.json"), ::testing::HasSubstr("1.1.0"));
    EXPECT_EQ(fs::status(project / "backend/package.toml").permissions(), fs::perms(0640));
}

// Numbers a double cannot hold, or would spell otherwise, beside plain ones.
const char* const kNumberTexts[] = {"100000000000000000000",
                                    "-9223372036854775809",
                                    "18446744073709551616",
                                    "-9223372036854775808",
                                    "18446744073709551615",
                                    "0",
                                    "-7",
                                    "1.10",
                                    "1e5",
                                    "-0.0",
                                    "2.5E-3",
                                    "0.1000000000000000055511151231257827"};

// Joins kNumberTexts with ", " into one array text usable as JSON and TOML.
std::string number_array() {
    std::string joined;
    for (const char* number : kNumberTexts) joined += std::string(joined.empty() ? "" : ", ") + number;
    return "[" + joined + "]";
}

TEST_F(VersionRewriteTest, NumbersKeepTheirTextInEveryRewrittenFile) {
    make_version_project(project, "1.0.0", true);
    const std::string numbers = number_array();
    write_file(project / "package.json", "{\n  \"version\": \"1.0.0\",\n  \"n\": " + numbers + "\n}\n");
    write_file(project / "backend/package.toml", "[package]\nversion = \"1.0.0\"\nn = " + numbers + "\n");
    // 1e-400 is below the smallest double, yet must come back as written.
    write_file(project / "backend/shell.conf.json",
               "{\"version\": \"1.0.0\", \"n\": " + numbers + ", \"bundle\": {\"macOS\": {\"tiny\": 1e-400}}}");
    write_file(project / "backend/package.lock",
               "[[package]]\nname = \"catalogo_tamvik\"\nversion = \"1.0.0\"\nn = " + numbers + "\n");
    write_file(project / ".env.example", "N=" + numbers + "\nUI_APP_VERSION=1.0.0\n");
    // Only appVersion has a line here, so the manifest is rendered anew, and the huge db version
    // must survive that.
    write_file(project / "manifest.json", "{\"appVersion\": \"1.0.0\", \"db\": {\"version\": 100000000000000000000}}");
    ASSERT_TRUE(call("set_app_version_config", {{"version", "2.0.0"}}).ok);

    EXPECT_EQ(read_file(project / "package.json"), "{\n  \"version\": \"2.0.0\",\n  \"n\": " + numbers + "\n}\n");
    EXPECT_EQ(read_file(project / "backend/package.toml"), "[package]\nversion = \"2.0.0\"\nn = " + numbers + "\n");
    EXPECT_EQ(read_file(project / "backend/package.lock"),
              "[[package]]\nname = \"catalogo_tamvik\"\nversion = \"2.0.0\"\nn = " + numbers + "\n");
    EXPECT_EQ(read_file(project / ".env.example"), "N=" + numbers + "\nUI_APP_VERSION=2.0.0\n");
    // The re-rendered shell configuration puts one element per line at four spaces, each number in
    // its original spelling, such as 1.10, -0.0 and 2.5E-3.
    std::string elements;
    for (const char* number : kNumberTexts) elements += std::string(elements.empty() ? "" : ",\n") + "    " + number;
    EXPECT_EQ(read_file(project / "backend/shell.conf.json"),
              "{\n  \"bundle\": {\n    \"macOS\": {\n      \"bundleVersion\": \"20000\",\n      \"tiny\": 1e-400\n"
              "    }\n  },\n  \"n\": [\n" +
                  elements + "\n  ],\n  \"version\": \"2.0.0\"\n}\n");
    // The re-rendered manifest gains appDownloadUrl and sorts its keys.
    EXPECT_EQ(read_file(project / "manifest.json"),
              "{\n  \"appDownloadUrl\": \"" + url_for("2.0.0") +
                  "\",\n  \"appVersion\": \"2.0.0\",\n  \"db\": {\n    \"version\": 100000000000000000000\n  }\n}\n");
}

// The value is written as "version": "2" with one space after the colon, whatever spacing the line
// had, as "version":"0" shows below.
TEST(Rewriters, PackageJsonLines) {
    EXPECT_EQ(*tools::rewrite_package_json_version("{\n  \"version\": \"1\"\n}\n", "2"),
              "{\n  \"version\": \"2\"\n}\n");
    // A nested member on an earlier line is the one replaced; a trailing comma stays.
    EXPECT_EQ(
        *tools::rewrite_package_json_version("{\n \"a\": {\n   \"version\":\"0\",\n },\n \"version\": \"1\"\n}", "2"),
        "{\n \"a\": {\n   \"version\": \"2\",\n },\n \"version\": \"1\"\n}");
    // A member named versions is not a version member, so there is nothing to rewrite and the call
    // fails.
    EXPECT_FALSE(tools::rewrite_package_json_version("{\n  \"versions\": 1\n}", "2").ok());
}

TEST(Rewriters, BackendManifestSections) {
    // A later [package] header opens the section again; the first version line in it wins.
    EXPECT_EQ(*tools::rewrite_backend_manifest_version("[package]\nname = \"a\"\n[x]\nversion = \"0\"\n[package]\n"
                                                       "version = \"1\"\nversion = \"9\"",
                                                       "2"),
              "[package]\nname = \"a\"\n[x]\nversion = \"0\"\n[package]\nversion = \"2\"\nversion = \"9\"");
    // A header with trailing blanks does not open the section here, so no version line is found.
    EXPECT_FALSE(tools::rewrite_backend_manifest_version("[package]  \nversion = \"1\"\n", "2").ok());
}

// nullopt means the lock is left as it is.
TEST(Rewriters, LockBlocks) {
    // No backend block, or a block without a version line: nothing to write.
    EXPECT_EQ(tools::rewrite_backend_lock_version("[[package]]\nname = \"sqlite\"\nversion = \"1\"\n", "2"),
              std::nullopt);
    EXPECT_EQ(
        tools::rewrite_backend_lock_version("[[package]]\nname = \"catalogo_tamvik\"\n[[x]]\nversion = \"1\"\n", "2"),
        std::nullopt);
    // A header with trailing blanks is not a block header here.
    EXPECT_EQ(tools::rewrite_backend_lock_version("[[package]] \nname = \"catalogo_tamvik\"\nversion = \"1\"\n", "2"),
              std::nullopt);
}

// appDownloadUrl has no line, so the whole manifest is rendered anew: sorted keys, two-space
// indent, the nested db object expanded and a final newline.
TEST(Rewriters, ManifestRenderedAnewWhenAKeyHasNoLine) {
    auto text = tools::rewrite_manifest_app_fields(
        "{\"z\": 1, \"db\": {\"url\": \"u\", \"version\": 2},\n"
        "  \"appVersion\": \"0\"\n}",
        "3.0.0");
    ASSERT_OK(text);
    EXPECT_EQ(*text, "{\n  \"appDownloadUrl\": \"" + url_for("3.0.0") +
                         "\",\n  \"appVersion\": \"3.0.0\",\n  \"db\": {\n    \"url\": \"u\",\n    \"version\": 2\n"
                         "  },\n  \"z\": 1\n}\n");
}

// A bundle that is not an object is replaced by one holding macOS.bundleVersion, and the numeric
// version becomes the string.
TEST(Rewriters, ShellConfigBundleOfAnotherKindBecomesAnObject) {
    auto text = tools::rewrite_shell_config_version(R"({"bundle": "text", "version": 1})", "1.6.0");
    ASSERT_OK(text);
    EXPECT_EQ(*text,
              "{\n  \"bundle\": {\n    \"macOS\": {\n      \"bundleVersion\": \"10600\"\n    }\n  },\n"
              "  \"version\": \"1.6.0\"\n}\n");
}

// Only well-formed white space counts as a space: an overlong or cut-off sequence
// is a character the version may not hold, and a cut-off one never hides the
// white space after it.
TEST(Rewriters, VersionWithIllFormedBytes) {
    const std::string spaces = "A versão não pode conter espaços";
    const std::string other = "Use apenas letras, números, ponto, hífen e sinal de mais na versão";
    const std::pair<std::string, std::string> cases[] = {
        {"1.2\xC0\xA0-3", other},                                                               // an overlong space
        {"1.2\xE0\x80\xA0-3", other}, {"1.2\xFF", other}, {"1\xE2\x80\xE2\x80\xA8-2", spaces},  // cut off, then U+2028
        {"1\xE2\x80", other},                                                                   // cut off at the end
    };
    for (const auto& [version, expected] : cases) {
        auto checked = tools::validate_version(version);
        EXPECT_EQ(checked.ok() ? "" : checked.error(), expected) << version;
    }
}

// A file with no final line ending and only the version line gets none added; when a line must be
// appended the file's last line first gets its ending, CR LF if any line uses it and LF otherwise,
// and the new line ends the same way.
TEST(Rewriters, LineEndingsAreKept) {
    const std::pair<std::string, std::string> cases[] = {
        {"UI_APP_VERSION=1", "UI_APP_VERSION=2"},
        {"UI_APP_VERSION=1\n", "UI_APP_VERSION=2\n"},
        {"UI_APP_VERSION=1\r\n", "UI_APP_VERSION=2\r\n"},
        {"A=1\r\nB=2", "A=1\r\nB=2\r\nUI_APP_VERSION=2\r\n"},
        {"A=1\nB=2\r\n", "A=1\r\nB=2\r\nUI_APP_VERSION=2\r\n"},  // mixed endings come back as CR LF
        {"\n", "\nUI_APP_VERSION=2\n"},
    };
    for (const auto& [before, after] : cases) EXPECT_EQ(tools::rewrite_env_app_version(before, "2"), after) << before;
}

}  // namespace
}  // namespace tools_test
