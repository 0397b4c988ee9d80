// The shared strings of a binary workbook: each text kept once in large blocks
// behind its length, and each string one pointer to it, so that millions of
// short or empty strings cost little more than their bytes (an empty one costs
// its pointer alone). The table lives as long as the sheets whose cells view it.
#pragma once

#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/cells.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lib::spreadsheet::detail {

class SharedStringTable {
public:
    // Keeps `text` (which the caller has bounded) as the next string; false when
    // the import's budget cannot hold the room the table needs for it.
    bool add(std::string_view text) {
        if (size_ % kChunk == 0 && !add_chunk()) return false;
        const char* kept = text.empty() ? kEmpty : keep(text);
        if (!kept) return false;
        chunks_[size_ >> kChunkShift][size_ & (kChunk - 1)] = kept;
        ++size_;
        return true;
    }
    std::size_t size() const { return size_; }
    std::string_view operator[](std::size_t index) const;

private:
    // Where every empty string points: a length of zero.
    static constexpr char kEmpty[sizeof(std::uint32_t)] = {};

    bool add_chunk();
    // The text behind its length in the blocks; where it starts, or null when the
    // budget cannot hold it.
    const char* keep(std::string_view text);

    // Pointers in chunks of a fixed size: growing copies none, and a chunk's
    // room is charged once.
    static constexpr std::size_t kChunkShift = 12, kChunk = std::size_t{1} << kChunkShift;

    TextArena texts_;
    std::vector<std::unique_ptr<const char*[]>> chunks_;
    std::size_t size_ = 0;
    Charge list_charge_, chunks_charge_;
    std::string scratch_;
};

}  // namespace lib::spreadsheet::detail
