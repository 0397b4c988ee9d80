// A long text written piece by piece into blocks of memory pages of its own, then
// moved out into one std::string. Growing never copies what is written, and each
// block goes back to the system as soon as it has been moved out, so the text is
// not held twice on its way into the string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace util {

class PagedText {
public:
    PagedText() = default;
    PagedText(const PagedText&) = delete;
    PagedText& operator=(const PagedText&) = delete;

    // Throws std::bad_alloc when the system gives no more pages.
    void append(std::string_view piece);
    std::size_t size() const { return size_; }

    // Appends the text from where the last move stopped up to `end` (at most size())
    // to `out`; each block moved out to its last byte is released.
    void move_into(std::string& out, std::size_t end);

private:
    // One block of anonymous pages, resident from the start.
    class Block {
    public:
        static constexpr std::size_t kBytes = std::size_t{1} << 20;
        static Block allocate();
        Block() = default;  // none
        Block(Block&& other) noexcept;
        Block& operator=(Block&& other) noexcept;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block();
        char* data() const { return data_; }

    private:
        explicit Block(char* data) : data_(data) {}
        void release() noexcept;
        char* data_ = nullptr;
    };

    std::vector<Block> blocks_;  // released blocks stay in their place, as none
    std::size_t size_ = 0;
    std::size_t moved_ = 0;  // how much has been moved out
};

}  // namespace util
