/*
 * Exercises the manifest generator and rclone commands end to end through the fixture's call, and
 * their helpers directly: credential decoding and masking, command-word splitting and the rclone
 * word check. fake_program puts a shell script named node or rclone first on PATH; each run writes
 * its working folder, its arguments and the sorted R2_ variables it sees to a log, so a test reads
 * back exactly what the command handed the child. The generator also needs
 * scripts/gen-manifest-r2.mjs under the project, which make_script creates. Tests that need a
 * failed launch narrow PATH to an empty folder with only_on_path.
 */
#include "common/assert_ok.h"
#include "fixture.h"
#include "platform/runtime.h"
#include "tools/manifest_runner.h"
#include "tools/rclone_runner.h"

#include <gmock/gmock.h>

namespace tools_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class RunnersTest : public ToolsTest {
public:
    // A stand-in for an external program, first on PATH: it writes its working
    // folder, its arguments and the R2_* variables it sees to <name>.log in the
    // test folder, then prints and exits as told.
    fs::path fake_program(const std::string& name, const std::string& behaviour) {
        // Every fake program lives in the same bin folder, so a second call under the same name
        // replaces that script in place.
        fs::path bin = dir / "bin";
        write_script(bin / name,
                     "{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=[$a]\"; done;"
                     " env | grep '^R2_' | sort; } > '" +
                         (dir / (name + ".log")).string() + "'\n" + behaviour + "\n");
        // Only the first call puts bin on PATH; later calls rely on it already being first, which
        // on_path records.
        if (!on_path) prepend_path(bin);
        on_path = true;
        // The script opens the log with >, so each run rewrites it and a test sees only the latest
        // invocation.
        return dir / (name + ".log");
    }
    // Afterwards PATH holds only this folder, so with an empty folder neither node nor rclone can
    // be found and the command reports a failed start.
    void only_on_path(const fs::path& folder) {
        prepend_path(folder);
        ::setenv("PATH", folder.c_str(), 1);
    }

    // The generator refuses to start without this file; node is the fake program here, so the text
    // is never executed.
    void make_script() const { write_file(project / "scripts/gen-manifest-r2.mjs", "// not run"); }

    static nlohmann::json creds() {
        return {{"account_id", "acc"},           {"bucket", "b"},       {"access_key_id", "key"},
                {"secret_access_key", "s3cr3t"}, {"endpoint", nullptr}, {"public_base_url", "https://pub"}};
    }
    // Only version, dbUrl and r2 vary; on success the reply's value is the outPath given here, as
    // the first test checks.
    shell::Reply generate(nlohmann::json r2, std::int64_t version = 7, const std::string& db_url = "https://db") const {
        return call("gen_manifest_r2",
                    {{"version", version}, {"dbUrl", db_url}, {"outPath", "out/manifest.json"}, {"r2", r2}});
    }
    shell::Reply rclone() const {
        return call("run_rclone_sync", nlohmann::json::object(), handle(dir / "local", runtime));
    }

    std::shared_ptr<platform::Runtime> runtime = std::make_shared<platform::Runtime>(2, 4);
    // Set by fake_program once bin is on PATH.
    bool on_path = false;
};

TEST_F(RunnersTest, ManifestGeneratorGetsItsArgumentsAndOnlyTheNonBlankCredentials) {
    make_script();
    auto log = fake_program("node", "printf 'to stdout'; printf 'to stderr' >&2; exit 0");
    // Set in this process's environment only when absent; the child inherits it, which is how
    // R2_BUCKET=from-env-file appears once the blank bucket is left out.
    platform::env_set_if_absent("R2_BUCKET", "from-env-file");
    auto r2 = creds();
    // A value made only of blanks is not exported, whereas "key " on the next line is not blank
    // and reaches the child with its trailing space.
    r2["bucket"] = " \t ";
    r2["access_key_id"] = "key ";

    // A negative version and an empty database URL pass through unchanged, as --version -5 and an
    // empty word after --db-url.
    auto reply = generate(r2, -5, "");
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value, "out/manifest.json");
    const std::string script = (project / "scripts/gen-manifest-r2.mjs").string();
    // The child runs in the project folder with the script path as its first argument; the null
    // endpoint gives no R2_ENDPOINT line, and text printed on either stream does not matter when
    // the exit status is zero.
    EXPECT_EQ(read_file(log),
              "cwd=" + project.string() + "\narg=[" + script +
                  "]\narg=[--version]\narg=[-5]\narg=[--db-url]\narg=[]\narg=[--out]\n"
                  "arg=[out/manifest.json]\nR2_ACCESS_KEY_ID=key \nR2_ACCOUNT_ID=acc\n"
                  "R2_BUCKET=from-env-file\nR2_PUBLIC_BASE_URL=https://pub\nR2_SECRET_ACCESS_KEY=s3cr3t\n");
    // Nothing of the credentials reached our own environment.
    EXPECT_EQ(platform::env_get("R2_SECRET_ACCESS_KEY"), std::nullopt);
}

TEST_F(RunnersTest, ManifestGeneratorFailuresCarryTheScriptsOutput) {
    make_script();
    fake_program("node", "printf 'boom' >&2; exit 1");
    // The error text is stderr, a line break, then stdout: stdout is empty here, so "boom" is
    // followed by a lone newline.
    EXPECT_EQ(generate(creds()).error_text(), "Manifest R2 falhou: boom\n");

    // The byte \377 is not valid UTF-8 and comes back as the replacement character; stderr "err\n"
    // plus the joining newline gives the blank line before stdout.
    fake_program("node", "printf 'half \\377 line\\n'; printf 'err\\n' >&2; exit 3");
    EXPECT_EQ(generate(creds()).error_text(), "Manifest R2 falhou: err\n\nhalf \xEF\xBF\xBD line\n");

    // A run killed by a signal has no exit status, yet still yields the failure prefix.
    fake_program("node", "kill -9 $$");
    EXPECT_THAT(generate(creds()).error_text(), ::testing::StartsWith("Manifest R2 falhou: "));
}

TEST_F(RunnersTest, ManifestGeneratorFailuresMaskTheKeysTheScriptPrinted) {
    make_script();
    // The script prints its own key variables to stdout and the key id to stderr, so both streams
    // carry text to mask.
    fake_program("node", "env | grep '^R2_.*KEY' | sort; printf 'GET x\\377y?k=AKID42' >&2; exit 2");
    auto r2 = creds();
    r2["access_key_id"] = "AKID42";
    r2["secret_access_key"] = " x\uFFFDy ";
    EXPECT_EQ(generate(r2).error_text(),
              "Manifest R2 falhou: GET ***?k=***\nR2_ACCESS_KEY_ID=***\nR2_SECRET_ACCESS_KEY= *** \n");
}

// Blank keys, empty or white space only, mask nothing; matching is case-sensitive, so "KEY=key"
// keeps KEY; overlapping or touching matches of either key merge into one ***, so "abcde" with abc
// and cde, and "kks" with k and s, each become a single ***; in "abab" the match aba at 0 leaves
// the final b, since no further aba fits.
TEST(CredentialMask, EveryOccurrenceOfEitherKeyBecomesOneMask) {
    struct Case {
        std::string key_id, secret, output, masked;
    };
    const Case cases[] = {
        {"", "", "nothing to hide", "nothing to hide"},
        {" ", "\t", "a \t b", "a \t b"},
        {"AK", "SECRET", "id=AK secret=SECRET again SECRET", "id=*** secret=*** again ***"},
        {"abc", "abcdef", "[abcdef] [abc]", "[***] [***]"},
        {"abcdef", "cd", "abcdef", "***"},
        {"abc", "cde", "abcde", "***"},
        {"aba", "zz", "ababa|abab", "***|***b"},
        {"k", "s", "kks", "***"},
        {"key", "s3", "KEY=key", "KEY=***"},
    };
    for (const auto& c : cases) {
        // Fields in order: account id, bucket, key id, secret, endpoint, public base URL.
        tools::R2Creds creds{"acc", "bucket", c.key_id, c.secret, std::nullopt, std::nullopt};
        EXPECT_EQ(tools::mask_credentials(c.output, creds), c.masked) << c.output;
    }
}

// The child still starts in the project folder, not in the process's current folder.
TEST_F(RunnersTest, ManifestGeneratorFromTheBackendFolderRunsInTheProject) {
    make_script();
    auto log = fake_program("node", "exit 0");
    fs::create_directories(project / "backend");
    fs::current_path(project / "backend");
    ASSERT_TRUE(generate(creds()).ok);
    EXPECT_THAT(read_file(log), ::testing::StartsWith("cwd=" + project.string() + "\n"));
}

TEST_F(RunnersTest, ManifestGeneratorNeedsTheScriptAndNode) {
    fake_program("node", "exit 0");
    // The script check comes first and names the full path it expected.
    EXPECT_EQ(generate(creds()).error_text(),
              "Script não encontrado: " + (project / "scripts/gen-manifest-r2.mjs").string());
    make_script();
    fs::create_directories(dir / "empty");
    // With PATH narrowed to an empty folder node cannot be found, and the error carries the
    // system's message for the failed start.
    only_on_path(dir / "empty");
    EXPECT_EQ(generate(creds()).error_text(), "Falha ao iniciar Node: No such file or directory");
}

TEST_F(RunnersTest, CredentialsAreDecodedStrictlyAndNeverEchoed) {
    const std::string prefix = "invalid args `r2` for command `gen_manifest_r2`: ";
    auto without_bucket = creds();
    without_bucket.erase("bucket");
    // Field names must match exactly: "Bucket" does not count as bucket.
    auto capital = without_bucket;
    capital["Bucket"] = "b";
    auto numeric_secret = creds();
    // A number where a string is expected is refused; the check in the loop makes sure the value
    // itself never appears in the error.
    numeric_secret["secret_access_key"] = 987654321;
    // The array form is positional and needs exactly six elements; only the last two, endpoint and
    // public base URL, may be null, as the null bucket at index 1 shows.
    const std::pair<nlohmann::json, std::string> refused[] = {
        {without_bucket, "missing field `bucket`"},
        {capital, "missing field `bucket`"},
        {nlohmann::json::array({"a", "b", "c", "d", nullptr}),
         "invalid length 5, expected struct R2Creds with 6 elements"},
        {nlohmann::json::array({"a", "b", "c", "d", nullptr, nullptr, "g"}),
         "invalid length 7, expected fewer elements in array"},
        {"acc", "invalid type: string \"acc\", expected struct R2Creds"},
        {numeric_secret, "invalid type: integer, expected a string"},
        {nlohmann::json::array({"a", "b", "c", true, nullptr, nullptr}), "invalid type: boolean, expected a string"},
        {nlohmann::json::array({"a", nullptr, "c", "d", nullptr, nullptr}), "invalid type: null, expected a string"},
    };
    for (const auto& [r2, reason] : refused) {
        auto reply = generate(r2);
        EXPECT_EQ(reply.error_text(), prefix + reason) << r2.dump();
        EXPECT_THAT(reply.error_text(), Not(HasSubstr("987654321")));
    }
    // A version given as a string is refused at the version argument.
    EXPECT_THAT(
        call("gen_manifest_r2", {{"version", "5"}, {"dbUrl", ""}, {"outPath", ""}, {"r2", creds()}}).error_text(),
        ::testing::StartsWith("invalid args `version` for command `gen_manifest_r2`"));

    // Index 3 is the secret and index 4 the endpoint, whose null becomes an empty optional.
    auto from_array = tools::r2_creds_from_array(nlohmann::json::array({"a", "b", "c", "d", nullptr, nullptr}));
    ASSERT_OK(from_array);
    EXPECT_EQ(from_array->secret_access_key, "d");
    EXPECT_EQ(from_array->endpoint, std::nullopt);
    auto extra = creds();
    // An unknown member such as region is ignored by the object form.
    extra["region"] = "auto";
    extra["endpoint"] = "https://e";
    auto from_object = tools::r2_creds_from_object(extra);
    ASSERT_OK(from_object);
    EXPECT_EQ(from_object->endpoint, "https://e");
    // A present endpoint is exported as R2_ENDPOINT.
    EXPECT_EQ(tools::r2_environment(*from_object).at("R2_ENDPOINT"), "https://e");
}

TEST_F(RunnersTest, RcloneRunsTheFirstCommandLineInItsFilesFolder) {
    auto log = fake_program("rclone", "exit 0");
    // The blank line, the # comment and the indented // comment are skipped; the first real line
    // ends in CR LF, which is dropped, and the later rclone copy line is never used.
    write_file(project / "rclone.txt",
               "\n# a comment\n   // another\r\n  rclone sync 'C:\\Meus Dados' \"remote:b c\" --x=a' 'b  \r\nrclone "
               "copy x y\n");
    // From project/sub the file is found in the parent, and the program runs in the file's folder,
    // not here.
    fs::create_directories(project / "sub");
    fs::current_path(project / "sub");
    auto reply = rclone();
    ASSERT_TRUE(reply.ok) << reply.error_text();
    // A run that exits 0 answers ok true, exit code 0 and the path of the file used, in that key
    // order.
    EXPECT_EQ(
        reply.value.dump(),
        nlohmann::ordered_json({{"ok", true}, {"exit_code", 0}, {"command_file", (project / "rclone.txt").string()}})
            .dump());
    // The leading rclone word is not passed on; single quotes keep the backslash, double quotes
    // keep the space, and --x=a' 'b joins its pieces into one word.
    EXPECT_EQ(read_file(log),
              "cwd=" + project.string() + "\narg=[sync]\narg=[C:\\Meus Dados]\narg=[remote:b c]\narg=[--x=a b]\n");
}

TEST_F(RunnersTest, RcloneExitStatusIsTheAnswer) {
    write_file(project / "rclone.txt", "rclone sync a b\n");
    fake_program("rclone", "exit 1");
    // A non-zero exit is still a successful reply; the outcome sits in ok and exit_code.
    auto reply = rclone();
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["ok"], false);
    EXPECT_EQ(reply.value["exit_code"], 1);

    // Killed by a signal the program has no exit code, so exit_code is null.
    fake_program("rclone", "kill -9 $$");
    reply = rclone();
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["ok"], false);
    EXPECT_TRUE(reply.value["exit_code"].is_null());

    fs::create_directories(dir / "empty");
    only_on_path(dir / "empty");
    // Only a failure to start the program is an error reply.
    EXPECT_EQ(rclone().error_text(), "Falha ao iniciar rclone: No such file or directory");
}

TEST_F(RunnersTest, RcloneFileIsLookedUpThroughSixAncestors) {
    write_file(project / "rclone.txt", "# only a comment\n\n");
    // From six the project is the sixth ancestor and its file is found; from six/7 it would be the
    // seventh, past the search.
    fs::path six = project / "1/2/3/4/5/6";
    fs::create_directories(six / "7");
    fs::current_path(six);
    // The file found holds only a comment and blank lines, so no command line is left.
    EXPECT_EQ(rclone().error_text(), "Nenhum comando válido encontrado em " + (project / "rclone.txt").string());
    fs::current_path(six / "7");
    EXPECT_EQ(rclone().error_text(), "Arquivo rclone.txt não encontrado a partir de " + (six / "7").string());

    // A nearer file wins over the project's; its invalid byte makes reading fail, and the message
    // names that nearer path.
    write_file(six / "rclone.txt", "rclone sync \xFF\n");
    EXPECT_THAT(rclone().error_text(), ::testing::StartsWith("Falha ao ler " + (six / "rclone.txt").string() + ": "));
}

TEST_F(RunnersTest, RcloneRefusesACommandLineWithANul) {
    using namespace std::string_literals;
    auto log = fake_program("rclone", "exit 0");
    // The C library would end the destination at the NUL: rclone would sync into "remote:bucket".
    write_file(project / "rclone.txt", "rclone sync /data remote:bucket\0/backup\n"s);
    EXPECT_EQ(rclone().error_text(),
              "the command line of " + (project / "rclone.txt").string() + " contains a NUL character (U+0000)");
    // No log means the program never started.
    EXPECT_FALSE(fs::exists(log));
}

TEST(RcloneWords, SplittingAndChecking) {
    using Words = std::vector<std::string>;
    // Quotes of either kind group text and may meet unquoted text within one word; an empty quoted
    // pair adds no word; tab, no-break space and ideographic space all separate words.
    const std::pair<std::string, Words> split[] = {
        {"rclone sync 'C:\\Meus Dados' remote:bucket", {"rclone", "sync", "C:\\Meus Dados", "remote:bucket"}},
        {"rclone sync \"C:\\Meus Dados\" remote:bucket", {"rclone", "sync", "C:\\Meus Dados", "remote:bucket"}},
        {"--exclude='a b'/x '--exclude=a b/x'", {"--exclude=a b/x", "--exclude=a b/x"}},
        {"\"it's\" 'say \"hi\"' '' x", {"it's", "say \"hi\"", "x"}},
        {"rclone\u00A0sync\u3000a\tb", {"rclone", "sync", "a", "b"}},
        // Ill-formed bytes stay in their word as they are and never split it.
        {"a\xFF b", {"a\xFF", "b"}},
        {"x\xC0\xA0y", {"x\xC0\xA0y"}},                  // an overlong space
        {"a \xE2\x80", {"a", "\xE2\x80"}},               // cut off at the end
        {"x\xE3\x80\xE3\x80\x80y", {"x\xE3\x80", "y"}},  // cut off before U+3000
    };
    for (const auto& [line, words] : split) {
        auto got = tools::split_command_words(line);
        ASSERT_OK(got) << line;
        EXPECT_EQ(*got, words) << line;
    }
    // An unclosed quote is an error rather than a word running to the end of the line.
    EXPECT_EQ(tools::split_command_words("rclone sync 'a b").error(), "Aspas não fechadas no comando do rclone");
    // A line whose only word is an empty quoted pair yields no words and is refused as empty.
    EXPECT_EQ(tools::split_command_words("\"\"").error(), "Comando do rclone vazio");

    const std::string not_rclone = "O comando em rclone.txt precisa iniciar com rclone";
    const std::string not_sync = "O comando em rclone.txt precisa usar a operação sync";
    // The first word passes when its last path part is rclone or rclone.exe in any letter case,
    // and the second must be sync in any case; a lone rclone, a longer name or a word after it
    // such as synced fail.
    const std::pair<Words, std::string> checks[] = {
        {{"C:\\Program Files\\rclone\\rclone.exe", "SYNC", "a", "b"}, ""},
        {{"/usr/bin/RClone", "sync"}, ""},
        {{"rclone", "copy", "a", "b"}, not_sync},
        {{"rclone"}, not_sync},
        {{"rclone", "synced"}, not_sync},
        {{"rclonex", "sync"}, not_rclone},
        {{"sh", "-c", "rclone sync a b"}, not_rclone},
    };
    for (const auto& [words, expected] : checks) {
        auto checked = tools::check_rclone_words(words);
        EXPECT_EQ(checked.ok() ? "" : checked.error(), expected) << words.front();
    }
}

}  // namespace
}  // namespace tools_test
