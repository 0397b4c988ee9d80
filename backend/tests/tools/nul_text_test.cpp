// A text that reaches the operating system (path, address, program argument,
// environment value, file name) and holds a NUL is refused by the command layer
// before the body runs: the C library would cut it short and act on another name.
#include "fixture.h"

#include <gmock/gmock.h>

namespace tools_test {
namespace {

using nlohmann::json;
using namespace std::string_literals;

const std::string kNul = "x\0y.pdf"s;

json valid_creds() {
    return {{"account_id", "acc"},           {"bucket", "b"},       {"access_key_id", "key"},
            {"secret_access_key", "s3cr3t"}, {"endpoint", nullptr}, {"public_base_url", "https://pub"}};
}

class NulTextTest : public ToolsTest {};

TEST_F(NulTextTest, EveryCommandRefusesATextWithANulBeforeItsBodyRuns) {
    // Stand-ins for every program a body could start, so nothing real runs if a refusal were missed.
    for (const char* program : {"xdg-open", "node", "rclone"})
        write_script(dir / "bin" / program, "touch '" + (dir / "started").string() + "'\n");
    prepend_path(dir / "bin");

    struct Case {
        const char* command;
        const char* key;
        json payload;  // every other argument valid; `key` gets the text with a NUL
        json bad_value;
        std::string reason;
    };
    const std::string text_reason = "the text contains a NUL character (U+0000)";
    const json gen_args = {{"version", 1}, {"dbUrl", "https://db"}, {"outPath", "out.json"}, {"r2", valid_creds()}};
    std::vector<Case> cases = {
        {"open_path_cmd", "path", json::object(), kNul, text_reason},
        {"read_image_base64", "pathOrRel", json::object(), kNul, text_reason},
        {"index_images", "root", json::object(), kNul, text_reason},
        {"import_excel", "path", json::object(), kNul, text_reason},
        {"export_print_excel_cmd", "path", {{"params", json::object()}}, kNul, text_reason},
        {"save_pdf_base64", "path", {{"dataBase64", "JVBERi0xLjQK"}}, "run.sh\0.pdf"s, text_reason},
        {"sync_from_manifest", "manifestUrl", json::object(), "https://a.example/m.json" + kNul, text_reason},
        {"index_images_from_manifest", "manifestUrl", json::object(), kNul, text_reason},
        {"cleanup_images_from_manifest", "manifestUrl", json::object(), kNul, text_reason},
        {"export_db_to", "destPath", json::object(), "x.db\0.txt"s, text_reason},
        {"set_branding_image", "sourcePath", {{"kind", "logo"}}, kNul, text_reason},
        {"set_header_logos", "paths", json::object(), json::array({"a.png", kNul}),
         "element 1 contains a NUL character (U+0000)"},
        {"gen_manifest_r2", "dbUrl", gen_args, kNul, text_reason},
        {"gen_manifest_r2", "outPath", gen_args, kNul, text_reason},
    };
    const char* fields[] = {"account_id",        "bucket",   "access_key_id",
                            "secret_access_key", "endpoint", "public_base_url"};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const std::string reason = std::string("field `") + fields[i] + "` contains a NUL character (U+0000)";
        json object = valid_creds();
        object[fields[i]] = "s3cr3t" + kNul;
        cases.push_back({"gen_manifest_r2", "r2", gen_args, object, reason});
        json array = json::array({"acc", "b", "key", "s3cr3t", nullptr, nullptr});
        array[i] = "s3cr3t" + kNul;
        cases.push_back({"gen_manifest_r2", "r2", gen_args, array, reason});
    }

    for (auto& c : cases) {
        json payload = c.payload;
        payload[c.key] = c.bad_value;
        const std::string label = std::string(c.command) + " " + c.bad_value.dump();
        auto reply = call(c.command, payload);
        EXPECT_EQ(reply.error_text(),
                  std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " + c.reason)
            << label;
        EXPECT_THAT(reply.error_text(), ::testing::Not(::testing::HasSubstr("s3cr3t"))) << label;
        EXPECT_TRUE(fs::is_empty(project)) << label;  // nothing written in the working folder
    }
    EXPECT_FALSE(fs::exists(dir / "started"));
    EXPECT_FALSE(fs::exists(dir / "local"));
}

}  // namespace
}  // namespace tools_test
