/*
 * Tests images::build_code_image_map, which indexes files under the images folder by product-code
 * keys, and images::print_image_exists. map_of writes each listed file with one byte of content
 * and builds the map from the isolated images folder. When several files give the same key, the
 * expected winner follows the lowest penalty first, then the smallest path.
 */
#include "images/code_map.h"

#include "fixture.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using images_test::write_file;

class CodeMapTest : public images_test::IsolatedEnv {
protected:
    images::CodeImageMap map_of(std::initializer_list<const char*> files) {
        for (const char* file : files) write_file(paths.images_dir / file, "x");
        return images::build_code_image_map(paths.images_dir);
    }
};

TEST_F(CodeMapTest, LowestPenaltyThenSmallestPathWinsEachKey) {
    auto map = map_of({"123.png", "123.cimg", "200.cimg", "200_sem_fundo.png", "300-1.png", "300_sem_fundo.png",
                       "b/400.png", "a/400.png", "x-sem-fundo/500.png", "500.cimg", "600.front.png", "700.JPEG",
                       "800.gif", "900.txt", "lancamentos/1000.png", "Lançamentos/sub/1100.png", "fotos/1200.png"});
    // a/400.png beats b/400.png by path order. For 200, the .cimg name loses even to a sem_fundo
    // name that sorts after it. A sem-fundo folder name does not stop x-sem-fundo/500.png from
    // winning.
    const std::pair<const char*, const char*> expected[] = {
        {"123", "123.png"},
        {"200", "200_sem_fundo.png"},
        {"300", "300-1.png"},
        {"300-1", "300-1.png"},
        {"3001", "300-1.png"},
        {"300SEMFUNDO", "300_sem_fundo.png"},
        {"300_SEM_FUNDO", "300_sem_fundo.png"},
        {"400", "a/400.png"},
        {"500", "x-sem-fundo/500.png"},
        {"600", "600.front.png"},
        {"700", "700.JPEG"},
        {"1200", "fotos/1200.png"},
    };
    for (auto [key, path] : expected) {
        auto it = map.find(key);
        ASSERT_NE(it, map.end()) << key;
        EXPECT_EQ(it->second, path) << key;
    }
    // .gif and .txt files are not indexed, and neither is anything under lancamentos or
    // Lançamentos at any depth. fotos/1200.png, by contrast, was found above.
    for (const char* absent : {"800", "900", "1000", "1100"}) EXPECT_EQ(map.count(absent), 0u) << absent;
}

TEST_F(CodeMapTest, AMissingFolderGivesAnEmptyMap) {
    // A folder that does not exist yields an empty map, not an error.
    EXPECT_TRUE(images::build_code_image_map(root / "missing").empty());
}

TEST_F(CodeMapTest, PrintImageExists) {
    write_file(paths.images_dir / "fotos/1.png", "x");
    write_file(paths.images_dir / "fotos/2.png.cimg", "x");
    write_file(paths.images_dir / "lancamentos/1.png", "x");
    struct Case {
        std::string image;
        bool expected;
    };
    // Names are trimmed, and blank names or anything under lancamentos are rejected. A name whose
    // .cimg variant exists counts as present. A .cimg name does not map back to the plain file,
    // and a folder name counts as existing.
    const Case cases[] = {
        {"", false},
        {"   ", false},
        {"lancamentos/1.png", false},
        {" fotos/1.png\t", true},
        {"fotos/2.png", true},
        {"fotos/1.cimg", false},
        {"fotos/1.CIMG", false},
        {"fotos", true},
        {(paths.images_dir / "fotos/1.png").string(), true},
        {"fotos/3.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(images::print_image_exists(paths.images_dir, c.image), c.expected) << c.image;
}

}  // namespace
