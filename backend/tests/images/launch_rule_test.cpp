/*
 * Table tests for two name rules. `is_launch_folder_name` accepts case and accent variants of a
 * single word and rejects any extra or changed character. `in_launch_folder` splits a path into
 * pieces on either slash and is true when any piece passes that rule.
 */
#include "images/launch_images.h"

#include <gtest/gtest.h>

namespace {

TEST(LaunchFolderName, FoldsCaseAndAccents) {
    struct Case {
        const char* name;
        bool expected;
    };
    // Only the `c`/`ç` and `a`/`ã`/`Ä` spellings fold. The `é` in "lançaméntos" does not, and a
    // leading space, a suffix, a shorter word, the empty name and an invalid byte all fail.
    const Case cases[] = {
        {"Lançamentos", true},
        {"LANÇAMENTOS", true},
        {"lanÇamentos", true},
        {"LANCAMENTOS", true},
        {"lancamentos", true},
        {"lãncamentos", true},
        {"LÄNCAMENTOS", true},
        {" lancamentos", false},
        {"lancamentos2", false},
        {"lançamento", false},
        {"lancamentos.jpg", false},
        {"lançaméntos", false},
        {"", false},
        {"lan\xff"
         "camentos",
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(images::is_launch_folder_name(c.name), c.expected) << c.name;
}

TEST(InLaunchFolder, TestsEveryPiece) {
    struct Case {
        const char* path;
        bool expected;
    };
    // Backslashes and slashes both separate pieces, and a trailing slash or bare name still
    // counts. `lancamentos.jpg` fails because a whole piece must match, and the empty path and
    // `//` have no piece that passes.
    const Case cases[] = {
        {"fotos\\Lançamentos\\123.jpg", true},
        {"LANCAMENTOS/", true},
        {"/abs/lancamentos/x/y.png", true},
        {"lancamentos", true},
        {"lancamentos.jpg", false},
        {"fotos/123.jpg", false},
        {"", false},
        {"//", false},
        {"a/lancamentos2/b.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(images::in_launch_folder(c.path), c.expected) << c.path;
}

}  // namespace
