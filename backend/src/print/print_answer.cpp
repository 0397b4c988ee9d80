/*
 * Builds the print catalogue answer incrementally. add_row appends each row's JSON, up to the
 * "image" key, into a paged text and records the offset where the image value belongs; of each row
 * it keeps only the code and the stored image text, packed into one string. finish chooses each
 * row's image text (the stored one, or one looked up by code when needs_code_image says so),
 * resolves each distinct text once, possibly in parallel, and splices the JSON values into their
 * slots while moving the text into the final answer. All add_row calls must come before the single
 * finish.
 */
#include "print/print_answer.h"

#include "catalog/catalog.h"
#include "images/images.h"
#include "util/text.h"

#include <unordered_map>

namespace print {
namespace {

namespace fs = std::filesystem;

}  // namespace

void append_row_head(std::string& out, const PrintRowView& row) {
    out += R"({"product_id":)";
    util::append_json_integer(out, row.product_id);
    out += R"(,"code":)";
    util::append_json_string(out, row.code);
    out += R"(,"description":)";
    util::append_json_string(out, row.description);
    out += R"(,"brand":)";
    util::append_json_string(out, row.brand);
    out += R"(,"group":)";
    util::append_json_string_or_null(out, row.group);
    out += R"(,"line":)";
    util::append_json_string_or_null(out, row.line);
    out += R"(,"make":)";
    util::append_json_string_or_null(out, row.make);
    out += R"(,"vehicle":)";
    util::append_json_string(out, row.vehicle);
    out += R"(,"similar":)";
    util::append_json_string_or_null(out, row.similar);
    out += R"(,"image":)";
}

PrintAnswerWriter::PrintAnswerWriter() { text_.append("["); }

void PrintAnswerWriter::add_row(const PrintRowView& row) {
    row_.clear();
    // Every row after the first starts with the array's comma.
    if (!rows_.empty()) row_.push_back(',');
    append_row_head(row_, row);
    // slot is the absolute offset just before the row's closing brace, right after "image":. For
    // example, with 120 bytes already in text_ and a 95-byte row, slot is 215.
    const std::uint64_t slot = text_.size() + row_.size();
    row_.push_back('}');
    text_.append(row_);
    // A text is at most SQLite's length limit (below 2^31 bytes), so its size fits.
    kept_ += row.code;
    if (row.image) kept_ += *row.image;
    rows_.push_back(PendingRow{slot, static_cast<std::uint32_t>(row.code.size()),
                               row.image ? static_cast<std::uint32_t>(row.image->size()) : kNone});
}

std::vector<std::uint32_t> PrintAnswerWriter::image_sources(const fs::path& images_dir,
                                                            std::vector<std::string>& work) {
    struct Kept {
        std::string_view code;
        std::optional<std::string_view> image;
    };
    // The rows' kept texts, one after another in kept_.
    auto each_row = [&](auto visit) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const auto& row = rows_[i];
            // Each row's code starts where the previous row's texts ended, so the sizes must be
            // read in the same order they were appended.
            Kept kept{std::string_view(kept_).substr(at, row.code_size), std::nullopt};
            at += row.code_size;
            if (row.image_size != kNone) {
                kept.image = std::string_view(kept_).substr(at, row.image_size);
                at += row.image_size;
            }
            visit(i, kept);
        }
    };

    std::vector<bool> needing(rows_.size(), false);
    bool any_needing = false;
    each_row([&](std::size_t i, const Kept& row) {
        // A first pass marks the rows that need the code fallback, so the images folder's code map
        // is built only when at least one row needs it.
        if (!needs_code_image(images_dir, row.image)) return;
        needing[i] = true;
        any_needing = true;
    });
    const images::CodeImageMap by_code =
        any_needing ? images::build_code_image_map(images_dir) : images::CodeImageMap{};

    std::vector<std::uint32_t> sources(rows_.size(), kNone);
    std::unordered_map<std::string, std::uint32_t> index_of;
    each_row([&](std::size_t i, const Kept& row) {
        std::optional<std::string_view> image = row.image;
        if (needing[i]) {
            // For these rows the code's lookup result replaces the stored text entirely; a code
            // with no match leaves the row without an image.
            auto found = by_code.find(code_image_key(row.code));
            image = found == by_code.end() ? std::nullopt : std::optional<std::string_view>(found->second);
        }
        if (!image) return;
        const auto text = util::text::trim(*image);
        if (text.empty()) return;
        // Each distinct trimmed text gets an index in first-seen order, so it is resolved once
        // however many rows share it. For example, " a.jpg", "a.jpg" and "b.jpg" give work
        // ["a.jpg", "b.jpg"] and sources 0, 0, 1.
        auto [entry, added] = index_of.try_emplace(std::string(text), static_cast<std::uint32_t>(work.size()));
        if (added) work.emplace_back(text);
        sources[i] = entry->second;
    });
    return sources;
}

util::WireJson PrintAnswerWriter::finish(const fs::path& images_dir, const PrintImageResolver& resolve,
                                         std::optional<std::size_t> parallelism) {
    std::vector<std::string> work;
    const auto sources = image_sources(images_dir, work);
    // Swapping with empty strings frees the kept texts and the row buffer, which are no longer
    // needed, before resolution starts.
    std::string().swap(kept_);
    std::string().swap(row_);

    // Each distinct text's value as JSON, resolved as prepare_print_images does.
    std::vector<std::string> values(work.size());
    {
        const auto paths = resolve_image_texts(work, resolve, parallelism);
        for (std::size_t k = 0; k < work.size(); ++k) {
            const auto found = paths.find(work[k]);
            std::optional<std::string_view> path;
            if (found != paths.end() && found->second) path = *found->second;
            // A text missing from the map, or one that resolved to nothing, is written as null.
            util::append_json_string_or_null(values[k], path);
        }
    }
    const std::string null_value = "null";
    auto value_of = [&](std::size_t row) -> const std::string& {
        return sources[row] == kNone ? null_value : values[sources[row]];
    };

    text_.append("]");
    // total is the exact final size, so the answer is allocated once, with room left for the wire
    // envelope.
    std::size_t total = text_.size();
    for (std::size_t i = 0; i < rows_.size(); ++i) total += value_of(i).size();
    util::WireJson answer;
    answer.text.reserve(total + util::kWireEnvelopeRoom);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Slots are absolute offsets that grow with the row index, so alternating text and image
        // values rebuilds the rows in order.
        text_.move_into(answer.text, rows_[i].slot);
        answer.text += value_of(i);
    }
    // What remains after the last slot is the last row's closing brace and the array's "]".
    text_.move_into(answer.text, text_.size());
    return answer;
}

util::Result<util::WireJson> get_print_catalog_cmd(const platform::ShellHandle& app, const PrintCatalogParams& params) {
    PrintAnswerWriter answer;
    {
        UTIL_ASSIGN_OR_RETURN(auto db, open_print_catalog(app));
        // One pass over the catalogue gains nothing from mapping it (measured), and the mapped pages
        // would count beside the answer for as long as it is being written.
        (void)db.exec("PRAGMA mmap_size=0");
        UTIL_TRY(visit_print_rows(db, params, [&](const PrintRowView& row) { answer.add_row(row); }));
    }  // the connection closes here: its mapped pages are gone before the answer is put together

    // The app paths are looked up only after the connection has closed.
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    return answer.finish(paths.images_dir, app_image_resolver(app), available_parallelism());
}

}  // namespace print
