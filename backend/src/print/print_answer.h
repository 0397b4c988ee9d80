// The print catalogue's answer as wire JSON, written while the statement yields its
// rows, so the rows are never held: each row's text goes straight into the answer
// with an empty place for its image, and of each row only what the image steps
// need is kept (its code and its stored image text). The images then follow the
// rules for rows (apply_image_fallback, prepare_print_images) and go into their
// places as the text moves into its one final string.
#pragma once

#include "print/print_images.h"
#include "print/print_query.h"
#include "util/paged_text.h"
#include "util/wire_json.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print {

// Appends the row's JSON as to_json(PrintRow) writes it, up to and including the
// "image" key; its value and the closing brace are the caller's.
void append_row_head(std::string& out, const PrintRowView& row);

class PrintAnswerWriter {
public:
    PrintAnswerWriter();

    void add_row(const PrintRowView& row);

    // The whole answer, each row's image being what apply_image_fallback and then
    // prepare_print_images would make of it. Call once; the writer is spent after.
    util::WireJson finish(const std::filesystem::path& images_dir, const PrintImageResolver& resolve,
                          std::optional<std::size_t> parallelism);

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct PendingRow {
        std::uint64_t slot;        // where the row's image value goes in the text
        std::uint32_t code_size;   // its code, then its stored image, are next in kept_
        std::uint32_t image_size;  // kNone without a stored image
    };

    // Each row's image text after the code fallback, as an index into `work` (the
    // distinct texts, trimmed, in first-seen order), or kNone.
    std::vector<std::uint32_t> image_sources(const std::filesystem::path& images_dir, std::vector<std::string>& work);

    util::PagedText text_;
    std::string row_;  // the row being written
    std::string kept_;
    std::vector<PendingRow> rows_;
};

}  // namespace print
