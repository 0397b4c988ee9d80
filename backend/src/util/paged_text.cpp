#include "util/paged_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace util {

PagedText::Block PagedText::Block::allocate() {
    void* pages = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return Block(static_cast<char*>(pages));
}

PagedText::Block::Block(Block&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}

PagedText::Block& PagedText::Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

PagedText::Block::~Block() { release(); }

void PagedText::Block::release() noexcept {
    if (data_) ::munmap(data_, kBytes);
    data_ = nullptr;
}

void PagedText::append(std::string_view piece) {
    while (!piece.empty()) {
        const std::size_t used = size_ % Block::kBytes;
        if (used == 0) blocks_.push_back(Block::allocate());
        const std::size_t count = std::min(piece.size(), Block::kBytes - used);
        std::memcpy(blocks_.back().data() + used, piece.data(), count);
        size_ += count;
        piece.remove_prefix(count);
    }
}

void PagedText::move_into(std::string& out, std::size_t end) {
    end = std::min(end, size_);
    while (moved_ < end) {
        const std::size_t index = moved_ / Block::kBytes;
        const std::size_t offset = moved_ % Block::kBytes;
        const std::size_t count = std::min(end - moved_, Block::kBytes - offset);
        out.append(blocks_[index].data() + offset, count);
        moved_ += count;
        if (moved_ % Block::kBytes == 0) blocks_[index] = Block();
    }
}

}  // namespace util
