/*
 * Each string's text is kept once in the arena with a 4-byte length in front, and its pointer goes
 * into fixed chunks of 4,096 slots. A lookup splits the index into a chunk and a slot: index 5000
 * is chunk 1 (5000 >> 12), slot 904 (5000 & 4095).
 */
#include "lib/spreadsheet/shared_string_table.h"

#include "lib/spreadsheet/charged.h"

#include <cstring>

namespace lib::spreadsheet::detail {

bool SharedStringTable::add_chunk() {
    // The vector's growth and the new chunk's pointer room are both charged before the chunk is
    // allocated, so a full budget refuses the string before any memory is taken.
    if (!make_room(chunks_, list_charge_) || !chunks_charge_.add(kChunk * sizeof(const char*))) return false;
    chunks_.push_back(std::make_unique_for_overwrite<const char*[]>(kChunk));
    return true;
}

const char* SharedStringTable::keep(std::string_view text) {
    // The length goes in front of the text, so that one pointer finds both.
    const auto length = static_cast<std::uint32_t>(text.size());
    // The length is copied as raw bytes in host order, and operator[] reads it back the same way.
    scratch_.assign(reinterpret_cast<const char*>(&length), sizeof length);
    scratch_.append(text);
    const auto kept = texts_.keep(scratch_);
    return kept ? kept->data() : nullptr;
}

std::string_view SharedStringTable::operator[](std::size_t index) const {
    const char* kept = chunks_[index >> kChunkShift][index & (kChunk - 1)];
    std::uint32_t length;
    // memcpy reads the length without relying on the kept bytes being aligned for a uint32_t.
    std::memcpy(&length, kept, sizeof length);
    return {kept + sizeof length, length};
}

}  // namespace lib::spreadsheet::detail
