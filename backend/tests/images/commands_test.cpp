/*
 * Calls the image commands through test_support::call_command with a shell handle whose resource
 * path lies under the isolated root. The first test checks that argument names, error texts and
 * result shapes reach the caller for reading, listing and indexing. The second test checks that a
 * reply of more than 300 KiB passes unchanged through shell::encode_reply.
 */
#include "common/call_command.h"
#include "fixture.h"
#include "shell/app_host.h"
#include "util/base64.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

class ImageCommandsTest : public images_test::IsolatedEnv {
protected:
    shell::Reply call(const std::string& name, json args) {
        return test_support::call_command(name, std::move(args),
                                          platform::ShellHandle::from_process(root / "res", nullptr));
    }
};

TEST_F(ImageCommandsTest, CommandsReachTheImageStore) {
    images_test::write_file(paths.images_dir / "Lançamentos/n.png", images_test::kPng);

    auto url = call("read_image_base64", {{"pathOrRel", "Lançamentos/n.png"}});
    ASSERT_TRUE(url.ok) << url.error_text();
    EXPECT_EQ(url.value, "data:image/png;base64," + util::base64_encode(images_test::kPng));

    auto outside = call("read_image_base64", {{"pathOrRel", "../catalog.db"}});
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.error_text(), "Caminho de imagem fora da pasta permitida.");

    // A missing argument is refused during argument parsing with a text that names both the key
    // and the command.
    auto missing_key = call("read_image_base64", json::object());
    EXPECT_EQ(missing_key.error_text(),
              "invalid args `pathOrRel` for command `read_image_base64`: command read_image_base64 missing required "
              "key pathOrRel");

    auto launches = call("list_launch_images", json::object());
    ASSERT_TRUE(launches.ok) << launches.error_text();
    // list_launch_images answers with absolute paths of the files under Lançamentos.
    EXPECT_EQ(launches.value, json::array({(paths.images_dir / "Lançamentos/n.png").string()}));

    // Indexing a root that does not exist succeeds with all three counts at zero, serialized in
    // this key order.
    auto indexed = call("index_images", {{"root", (root / "none").string()}});
    ASSERT_TRUE(indexed.ok) << indexed.error_text();
    EXPECT_EQ(indexed.value.dump(), R"({"scanned":0,"matched":0,"inserted":0})");
}

// A photograph of hundreds of kilobytes is answered in the very text a small one would be.
TEST_F(ImageCommandsTest, ALargePhotographIsAnsweredInTheSameText) {
    std::string photo(images_test::kPng);
    // Pads the PNG with varying bytes until it passes 300 KiB. Its leading signature still makes
    // it image/png.
    for (int i = 0; photo.size() < 300 * 1024; ++i) photo.push_back(static_cast<char>(i * 131));
    images_test::write_file(paths.images_dir / "grande.png", photo);

    auto reply = call("read_image_base64", {{"pathOrRel", "grande.png"}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    const std::string url = "data:image/png;base64," + util::base64_encode(photo);
    EXPECT_EQ(reply.result(), url);
    // The encoded reply carries the whole URL as one JSON string value.
    EXPECT_EQ(shell::encode_reply(std::move(reply)), R"({"ok":true,"value":)" + json(url).dump() + "}");
}

}  // namespace
