// Turning the print rows' image texts into printable local files: each distinct
// text is resolved once, on a few scoped worker threads that share one result map.
#pragma once

#include "platform/shell_handle.h"
#include "print/print.h"
#include "util/mutex.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print {

// The rows' image texts, trimmed, blanks dropped, each once, in first-seen order.
std::vector<std::string> image_work_list(const std::vector<PrintRow>& rows);

// The machine's usable logical processors; none when the platform cannot tell.
std::optional<std::size_t> available_parallelism();
// Parallelism clamped to 2..8 (4 when unknown), and never more than the texts.
std::size_t print_worker_count(std::optional<std::size_t> parallelism, std::size_t texts);
// ceil(texts / workers); 0 when there is nothing to do.
std::size_t print_chunk_size(std::size_t texts, std::size_t workers);

// One image text to the path of a printable file, or none.
using PrintImageResolver = std::function<std::optional<std::string>(std::string_view text)>;

// Written by the workers as each text resolves; read once they are joined.
struct PrintImageMap {
    util::Mutex lock;
    std::map<std::string, std::optional<std::string>> paths UTIL_GUARDED_BY(lock);
};

// One thread per consecutive chunk of `chunk` texts, each with its own copy of the
// resolver; all are joined before it returns. A chunk whose thread cannot be
// started is resolved on the calling thread. Answers the number of threads started.
std::size_t spawn_print_image_workers(const std::vector<std::string>& work, std::size_t chunk,
                                      const PrintImageResolver& resolve, PrintImageMap& result);

// Each text of a work list resolved once, on print_worker_count(parallelism) workers:
// text -> path, or none where it does not resolve.
std::map<std::string, std::optional<std::string>> resolve_image_texts(const std::vector<std::string>& work,
                                                                      const PrintImageResolver& resolve,
                                                                      std::optional<std::size_t> parallelism);
// The application's resolver: a printable local file for an image text, as path text.
PrintImageResolver app_image_resolver(const platform::ShellHandle& app);

// Resolves every row's image (the work list, the workers, the map) in place.
void prepare_print_images(std::vector<PrintRow>& rows, const PrintImageResolver& resolve,
                          std::optional<std::size_t> parallelism);
void prepare_print_images(std::vector<PrintRow>& rows, const platform::ShellHandle& app);

}  // namespace print
