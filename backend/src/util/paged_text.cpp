#include "util/paged_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace util {

PagedText::Block PagedText::Block::allocate() {
    // Made resident at once: a page fault for each page written costs more than the copy.
    void* pages = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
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

namespace {

// Makes the pages of out's spare capacity that the next `count` bytes fill resident in one
// call rather than a fault at a time; only a hint, so a refusal changes nothing.
void populate_spare(std::string& out, std::size_t count) {
    if (out.capacity() - out.size() < count) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
    const auto begin = (from + page - 1) / page * page;
    const auto end = (from + count) / page * page;
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace

void PagedText::move_into(std::string& out, std::size_t end) {
    end = std::min(end, size_);
    while (moved_ < end) {
        const std::size_t index = moved_ / Block::kBytes;
        const std::size_t offset = moved_ % Block::kBytes;
        const std::size_t count = std::min(end - moved_, Block::kBytes - offset);
        populate_spare(out, count);
        out.append(blocks_[index].data() + offset, count);
        moved_ += count;
        if (moved_ % Block::kBytes == 0) blocks_[index] = Block();
    }
}

}  // namespace util
