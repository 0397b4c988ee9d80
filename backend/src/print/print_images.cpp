/*
 * Resolves each distinct image text of the print rows to a printable file path, spreading the
 * texts over a few worker threads. The texts are cut into equal chunks with one thread per chunk,
 * and each worker writes into a shared map under its lock. When the system refuses a thread, that
 * chunk and all later ones run on the calling thread once the started threads are joined.
 * prepare_print_images then replaces each row's image with the path its trimmed text resolved to,
 * or clears it.
 */
#include "print/print_images.h"

#include "catalog/catalog.h"
#include "images/images.h"
#include "util/text.h"

#include <sched.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <thread>

namespace print {
namespace {

void print_image_worker(const std::vector<std::string>& chunk, const PrintImageResolver& resolve,
                        PrintImageMap& result) {
    for (const auto& text : chunk) {
        std::optional<std::string> path;
        try {
            path = resolve(text);
        } catch (...) {
            // A text that cannot be resolved prints without a photograph.
            path.reset();
        }
        // The lock is taken per text, so resolution runs unlocked and only the insert into the map
        // is serialised.
        util::MutexLock guard(result.lock);
        result.paths.insert_or_assign(text, std::move(path));
    }
}

}  // namespace

std::vector<std::string> image_work_list(const std::vector<PrintRow>& rows) {
    std::vector<std::string> work;
    std::set<std::string, std::less<>> seen;
    for (const auto& row : rows) {
        if (!row.image) continue;
        auto text = util::text::trim(*row.image);
        // Blank texts and texts equal after trimming are skipped, which keeps the first-seen
        // order.
        if (text.empty() || !seen.emplace(text).second) continue;
        work.emplace_back(text);
    }
    return work;
}

std::optional<std::size_t> available_parallelism() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // This counts the CPUs the process may run on, falling back to the reported hardware count;
    // when neither is known the result is nullopt.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    const unsigned reported = std::thread::hardware_concurrency();
    if (reported > 0) return reported;
    return std::nullopt;
}

std::size_t print_worker_count(std::optional<std::size_t> parallelism, std::size_t texts) {
    // The machine allows 2 to 8 workers, or 4 when unknown, but never more workers than texts. For
    // example, 16 CPUs and 5 texts give 5 workers.
    const std::size_t machine = parallelism ? std::clamp<std::size_t>(*parallelism, 2, 8) : 4;
    return std::min(machine, texts);
}

std::size_t print_chunk_size(std::size_t texts, std::size_t workers) {
    if (texts == 0 || workers == 0) return 0;
    // This is rounded-up division: 10 texts over 4 workers gives a chunk size of 3, so the chunks
    // hold 3, 3, 3 and 1 texts.
    return (texts + workers - 1) / workers;
}

namespace {

// Starts one worker over `texts`; false when the system has no thread left for it.
bool try_start_worker(std::vector<std::jthread>& threads, const std::vector<std::string>& texts,
                      const PrintImageResolver& resolve, PrintImageMap& result) {
    try {
        // The thread copies its chunk and the resolver; only the result map is shared, by
        // reference.
        threads.emplace_back([texts, resolve, &result] { print_image_worker(texts, resolve, result); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

std::size_t spawn_print_image_workers(const std::vector<std::string>& work, std::size_t chunk,
                                      const PrintImageResolver& resolve, PrintImageMap& result) {
    if (work.empty() || chunk == 0) return 0;
    std::size_t started = 0;
    std::vector<std::vector<std::string>> inline_chunks;
    {
        std::vector<std::jthread> threads;
        for (std::size_t begin = 0; begin < work.size(); begin += chunk) {
            const auto end = std::min(work.size(), begin + chunk);
            std::vector<std::string> texts(work.begin() + static_cast<std::ptrdiff_t>(begin),
                                           work.begin() + static_cast<std::ptrdiff_t>(end));
            // After one failed start no further thread is tried, so every later chunk goes to the
            // inline list.
            if (inline_chunks.empty() && try_start_worker(threads, texts, resolve, result)) {
                ++started;
                continue;
            }
            // Out of threads: this chunk and the rest run here once the others are done.
            inline_chunks.push_back(std::move(texts));
        }
    }  // every started thread is joined here
    // These chunks run only after the joins, but they still take the map's lock just as the
    // workers did.
    for (const auto& texts : inline_chunks) print_image_worker(texts, resolve, result);
    return started;
}

std::map<std::string, std::optional<std::string>> resolve_image_texts(const std::vector<std::string>& work,
                                                                      const PrintImageResolver& resolve,
                                                                      std::optional<std::size_t> parallelism) {
    PrintImageMap result;
    if (!work.empty()) {
        const auto workers = print_worker_count(parallelism, work.size());
        spawn_print_image_workers(work, print_chunk_size(work.size(), workers), resolve, result);
    }
    // Every worker is joined: the lock is free, taken so the analysis sees the read guarded.
    util::MutexLock guard(result.lock);
    return std::move(result.paths);
}

PrintImageResolver app_image_resolver(const platform::ShellHandle& app) {
    // Each worker's copy of this resolver holds its own copy of the handle.
    return [app](std::string_view text) -> std::optional<std::string> {
        auto path = images::resolve_print_image(app, text);
        if (!path) return std::nullopt;
        return catalog::path_text(*path);
    };
}

void prepare_print_images(std::vector<PrintRow>& rows, const PrintImageResolver& resolve,
                          std::optional<std::size_t> parallelism) {
    const auto paths = resolve_image_texts(image_work_list(rows), resolve, parallelism);
    for (auto& row : rows) {
        if (!row.image) continue;
        // The lookup uses the same trimmed text as the work list. A text absent from the map, or
        // one that resolved to nothing, becomes nullopt.
        auto found = paths.find(std::string(util::text::trim(*row.image)));
        row.image = found == paths.end() ? std::nullopt : found->second;
    }
}

void prepare_print_images(std::vector<PrintRow>& rows, const platform::ShellHandle& app) {
    prepare_print_images(rows, app_image_resolver(app), available_parallelism());
}

}  // namespace print
