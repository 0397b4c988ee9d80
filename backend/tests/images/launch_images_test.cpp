/*
 * Tests `images::list_launch_images_in`, which lists the photographs inside the one folder of the
 * images folder whose name passes the launch-folder rule. `IsolatedEnv` supplies
 * `paths.images_dir`. `list()` unwraps the result and `under()` builds the absolute path text that
 * the listing returns. The three tests cover which entries count as photographs, which folder is
 * chosen when several are named alike, and the error given when the images folder itself is gone.
 */
#include "images/launch_images.h"

#include "common/assert_ok.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using images_test::write_file;
using Texts = std::vector<std::string>;

class LaunchImagesTest : public images_test::IsolatedEnv {
protected:
    // `EXPECT_OK` records a failure but goes on, so an error shows up both as that failure and as
    // an empty list in the comparison that follows.
    Texts list() {
        auto result = images::list_launch_images_in(paths.images_dir);
        EXPECT_OK(result);
        return result ? *result : Texts{};
    }
    // The listing returns full path strings joined under `images_dir`, so expected entries must be
    // built the same way to compare equal.
    std::string under(const std::string& relative) const { return (paths.images_dir / relative).string(); }
};

TEST_F(LaunchImagesTest, ListsPhotographsBelowTheLaunchFolderInByteOrder) {
    // Mixes accepted extensions in any letter case with rejected kinds (`.cimg`, `.txt`, a bare
    // `.png`). Also adds a file in a subfolder, a name holding the invalid byte `0xFF`, and one
    // file outside the launch folder.
    const char* files[] = {"Lançamentos/b.png",    "Lançamentos/B.jpg",  "Lançamentos/a.JPG", "Lançamentos/x/1.png",
                           "Lançamentos/c.cimg",   "Lançamentos/d.txt",  "Lançamentos/.png",  "Lançamentos/e.gif",
                           "Lançamentos/f.Png",    "Lançamentos/w.webp", "Lançamentos/m.bmp", "Lançamentos/n.jpeg",
                           "Lançamentos/\xff.png", "fotos/outside.png"};
    for (const char* file : files) write_file(paths.images_dir / file, "x");
    fs::create_directories(paths.images_dir / "Lançamentos/folder.png");  // a folder, not a photograph
    fs::create_symlink(paths.images_dir / "fotos", paths.images_dir / "Lançamentos/linked");  // not entered
    fs::create_symlink(paths.images_dir / "fotos/outside.png", paths.images_dir / "Lançamentos/via-link.png");

    Texts expected;
    // The order is by bytes. `B.jpg` (`0x42`) comes before `a.JPG` (`0x61`), and the last entry
    // starts with `0xEF`. That entry shows the `0xFF` byte replaced by the three bytes `EF BF BD`.
    // `x/1.png` shows subfolders are entered, and `via-link.png` shows a link to a file is listed.
    for (const char* name : {"B.jpg", "a.JPG", "b.png", "e.gif", "f.Png", "m.bmp", "n.jpeg", "via-link.png", "w.webp",
                             "x/1.png", "\xEF\xBF\xBD.png"})
        expected.push_back(under(std::string("Lançamentos/") + name));
    EXPECT_EQ(list(), expected);
}

TEST_F(LaunchImagesTest, ChoosesTheFirstQualifyingFolderByName) {
    // A plain file with the launch name does not qualify, and the result is an empty list rather
    // than an error.
    write_file(paths.images_dir / "lancamentos", "a plain file, not a folder");
    EXPECT_EQ(list(), Texts{});

    fs::remove(paths.images_dir / "lancamentos");
    write_file(paths.images_dir / "lancamentos/low.png", "x");
    write_file(paths.images_dir / "LANÇAMENTOS/up.png", "x");
    // `Lancamentos2` fails the name rule, so its file never appears even though its folder exists.
    write_file(paths.images_dir / "Lancamentos2/no.png", "x");
    // "LANÇAMENTOS" sorts before "lancamentos" by bytes, whatever the listing order.
    EXPECT_EQ(list(), Texts{under("LANÇAMENTOS/up.png")});

    fs::remove_all(paths.images_dir / "LANÇAMENTOS");
    fs::remove_all(paths.images_dir / "lancamentos/low.png");
    // Only the lower-case folder is left, and it is now empty. An empty launch folder lists
    // nothing and is not an error.
    EXPECT_EQ(list(), Texts{});  // an empty launch folder
}

TEST_F(LaunchImagesTest, AMissingImagesFolderIsAnError) {
    fs::remove_all(paths.images_dir);
    // With no images folder the call fails, and its text is the system message for
    // `no_such_file_or_directory`.
    auto result = images::list_launch_images_in(paths.images_dir);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace
