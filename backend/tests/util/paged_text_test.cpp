// A text kept in blocks of pages: moved out in pieces, with other text put in
// between, it reads back as written, across block edges and for pieces larger
// than a block.
#include "util/paged_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string pattern(std::size_t size, char seed) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i % 23);
    return text;
}

TEST(PagedText, MovedOutInPiecesWithInsertsReadsAsWritten) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    const std::vector<std::size_t> sizes = {0, 1, kBlock - 2, 1, 1, 3 * kBlock + 5, 7, kBlock, 2};
    util::PagedText text;
    std::string plain;
    char seed = 'a';
    for (auto size : sizes) {
        const auto piece = pattern(size, seed++);
        text.append(piece);
        plain += piece;
    }
    ASSERT_EQ(text.size(), plain.size());

    // Cut at block edges, next to them, in the middle of a large piece, twice at one place.
    const std::vector<std::size_t> cuts = {0, 1, kBlock - 1, kBlock, kBlock, kBlock + 1, 2 * kBlock + 17, 4 * kBlock};
    std::string out, expected;
    std::size_t from = 0;
    for (auto cut : cuts) {
        text.move_into(out, cut);
        expected.append(plain, from, cut - from);
        from = cut;
        out += "<>";
        expected += "<>";
    }
    text.move_into(out, text.size() + 10);  // past the end: up to the end
    expected.append(plain, from);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);

    // Appending after a move goes on where the text ended.
    text.append("tail");
    text.move_into(out, text.size());
    EXPECT_TRUE(out == expected + "tail");
}

TEST(PagedText, EmptyTextMovesNothing) {
    util::PagedText text;
    std::string out = "x";
    text.move_into(out, 5);
    EXPECT_EQ(out, "x");
    EXPECT_EQ(text.size(), 0u);
}

}  // namespace
