#include "sync/image_download.h"

#include "catalog/catalog.h"
#include "lib/url.h"
#include "platform/env_overlay.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "sync/catalog_hold.h"
#include "sync/diagnostics.h"
#include "sync/file_download.h"
#include "sync/manifest_fetch.h"
#include "sync/staging_folder.h"
#include "util/text.h"

#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace catalog_sync {
namespace {

constexpr std::uint64_t kDefaultConcurrency = 16;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // C1 controls U+0080..U+009F
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

struct ImageJob {
    std::string address;
    std::filesystem::path destination;
    std::string file;
    std::optional<std::string> sha256;
};

struct JobOutcome {
    std::string file;
    std::optional<std::string> sha256;
    std::filesystem::path destination;
    std::optional<std::string> error;
};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A file name may hold "#" and "?", which the URL rules would read as the start of a
// fragment or a query, and a "%" that starts no escape, which servers refuse: they are
// sent as part of the name. A "%" with two hex digits after it is a name the manifest
// lists already encoded, and stays.
std::string name_as_path(const std::string& file) {
    std::string out;
    out.reserve(file.size());
    for (std::size_t i = 0; i < file.size(); ++i) {
        const char c = file[i];
        if (c == '#') out += "%23";
        else if (c == '?') out += "%3F";
        else if (c == '%' && !(i + 2 < file.size() && is_hex_digit(file[i + 1]) && is_hex_digit(file[i + 2])))
            out += "%25";
        else out.push_back(c);
    }
    return out;
}

std::string image_address(const std::string& base_url, const std::string& file) {
    if (is_http_address(file)) return file;
    const std::string path = name_as_path(file);
    auto base = lib::url::parse(base_url);
    if (!base) return base_url + path;
    auto resolved = lib::url::parse(path, &*base);
    if (!resolved) return base_url + path;
    return resolved->href();
}

// The hold for one database phase, unless the caller holds it for the whole run.
util::Result<std::optional<CatalogHold>> hold_for_phase(const ImageRunInputs& inputs, const CatalogHold* held) {
    if (held) return std::optional<CatalogHold>();
    UTIL_ASSIGN_OR_RETURN(auto hold, CatalogHold::take(inputs.db_path));
    return std::optional<CatalogHold>(std::move(hold));
}

// The checksum the bytes are held to: the manifest's, without the blanks around it. A
// blank one says nothing about the bytes; the cache still keeps the manifest's text.
std::string_view expected_digest(const std::optional<std::string>& sha256) {
    return sha256 ? util::text::trim(*sha256) : std::string_view();
}

JobOutcome run_job(const ImageJob& job, const lib::http::Client& client, const std::filesystem::path& staged) {
    JobOutcome outcome{job.file, job.sha256, job.destination, std::nullopt};
    // A folder that cannot be made fails the rename into it below, with its text.
    (void)platform::file_io::create_parent_folders(job.destination);
    std::error_code ec;
    auto digest = download_to_file(client, job.address, staged, {.named_as = &job.destination, .flush = true});
    if (!digest) {
        outcome.error = std::move(digest).error();
        return outcome;
    }
    const auto expected = expected_digest(job.sha256);
    if (!expected.empty() && !util::text::equals_ascii_ci(expected, *digest)) {
        outcome.error = "sha256 inválido para " + catalog::path_text(job.destination) + ": esperado " +
                        std::string(expected) + ", obtido " + *digest;
        std::filesystem::remove(staged, ec);
        return outcome;
    }
    std::filesystem::rename(staged, job.destination, ec);
    if (ec) {
        outcome.error = platform::os_error_text(ec.value());
        std::filesystem::remove(staged, ec);
    }
    return outcome;
}

// The manifest's checksum of a photograph, unless it has none: one of blanks only says
// nothing about the bytes, so it is neither held to them nor recorded.
std::optional<std::string> stated_checksum(const std::optional<std::string>& sha256) {
    if (!sha256 || util::text::is_blank(*sha256)) return std::nullopt;
    return sha256;
}

// A photograph already on disk is fetched again when the run is forced or, when the
// manifest gives its checksum, unless the cache holds that same checksum.
bool needs_download(util::sql::Connection& db, const ManifestImageItem& item, const std::optional<std::string>& sha256,
                    const std::filesystem::path& destination, bool force) {
    std::error_code ec;
    if (!std::filesystem::exists(destination, ec)) return true;
    if (!sha256) return force;
    return catalog::cached_image_checksum(db, item.file) != sha256;
}

// The photograph a manifest name leads to, whatever its spelling ("d/a.jpg", "d//a.jpg",
// "d/./a.jpg", "d\a.jpg") and whichever manifest wrote it: the clean-up's key.
std::string photograph_key(std::string_view file) { return normalize_manifest_path(stored_file_text(file)); }

// What the recorded manifest hash says while a run replaces photographs: the run's own
// text, which no manifest hash equals, so that a run killed on the way leaves the next one forced.
std::string pending_marker(const StagingFolder& staging) {
    return "pending photograph run " + staging.path().filename().string();
}

struct DownloadPlan {
    std::vector<ImageJob> jobs;
    std::uint64_t refused = 0;  // manifest paths refused, each counted as an error
    // Made under the hold, once what an interrupted run left behind is gone and the
    // records of the planned photographs are removed; none when nothing is to be
    // fetched, or the reason no download can start.
    std::optional<util::Result<StagingFolder>> staging;
    // The recorded manifest hash as this run found it, and as it left it.
    std::optional<std::string> found_hash;
    std::optional<std::string> left_hash;
};

// Phase one, under the hold: which photographs to fetch.
util::Result<DownloadPlan> plan_downloads(const ImageRunInputs& inputs, const CatalogHold* held) {
    UTIL_ASSIGN_OR_RETURN(auto own, hold_for_phase(inputs, held));
    const CatalogHold& hold = held ? *held : *own;
    UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(inputs.db_path));
    DownloadPlan plan;
    std::set<std::string> planned;  // photograph_key of each job
    for (const auto& item : inputs.images.files) {
        auto relative = check_manifest_path(stored_file_text(item.file));
        if (!relative) {
            diagnostic("Ignorando caminho inválido no manifest: " + item.file);
            ++plan.refused;
            continue;
        }
        auto destination = inputs.images_dir / *relative;
        auto sha256 = stated_checksum(item.sha256);
        if (!needs_download(db, item, sha256, destination, inputs.force)) continue;
        planned.insert(photograph_key(item.file));
        plan.jobs.push_back(ImageJob{image_address(inputs.images.base_url, item.file), std::move(destination),
                                     item.file, std::move(sha256)});
    }
    if (auto recorded = catalog::read_manifest_hash(db)) plan.found_hash = plan.left_hash = *recorded;
    if (plan.jobs.empty()) {
        remove_abandoned_staging(inputs.db_path, hold);
        return plan;
    }
    plan.staging.emplace(StagingFolder::create(inputs.db_path, hold));
    // A run killed after it has put a photograph in place but before its records would
    // otherwise leave a row claiming the new bytes, or the recorded hash saying that the
    // photographs are still those of the manifest it names; so before the first download
    // no row of a file about to be replaced stays (whatever name an earlier manifest gave
    // it), and the recorded hash says that the next run is forced until this one ends.
    if (*plan.staging) {
        const auto marker = pending_marker(**plan.staging);
        auto found = catalog::begin_image_replacement(
            db, [&](std::string_view file) { return planned.contains(photograph_key(file)); }, marker);
        if (!found) {
            plan.staging.emplace(std::move(found).take_error());
        } else {
            plan.found_hash = std::move(*found);
            plan.left_hash = marker;
        }
    }
    return plan;
}

struct Fetched {
    std::string file;
    std::string sha256;
    std::string key;  // photograph_key of its file
};

struct RunReport {
    DownloadTotals totals;
    std::vector<Fetched> fetched;             // each photograph that arrived with a checksum
    std::map<std::string, int> installs;      // photographs put in place, by photograph_key
    std::set<std::filesystem::path> folders;  // where the fetched ones were renamed

    // (file, checksum) of what may be recorded: a file that two items of the run both
    // replaced holds only one of them, so neither gets a row.
    std::vector<std::pair<std::string, std::string>> checksums() const {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& f : fetched)
            if (installs.at(f.key) == 1) rows.emplace_back(f.file, f.sha256);
        return rows;
    }
};

void count_outcome(platform::TaskOutcome<JobOutcome>& outcome, RunReport& report) {
    if (!outcome.ok()) {
        diagnostic("Task de download falhou: " + outcome.failure());
        ++report.totals.errors;
        return;
    }
    auto& done = outcome.value();
    if (done.error) {
        diagnostic("Falha ao baixar imagem " + done.file + ": " + *done.error);
        ++report.totals.errors;
        return;
    }
    ++report.totals.downloaded;
    const auto key = photograph_key(done.file);
    ++report.installs[key];
    if (done.sha256) {
        report.fetched.push_back({done.file, *done.sha256, key});
        report.folders.insert(done.destination.parent_path());
    }
}

// Phase two, without the hold unless the caller holds it for the whole run: every job
// on the blocking pool, at most IMG_CONCURRENCY at once.
RunReport run_downloads(DownloadPlan& plan, platform::Runtime& runtime, const ImageRunInputs& inputs) {
    RunReport report;
    auto& jobs = plan.jobs;
    if (jobs.empty()) return report;
    if (!*plan.staging) {
        for (const auto& job : jobs) {
            diagnostic("Falha ao baixar imagem " + job.file + ": " + plan.staging->error());
            ++report.totals.errors;
        }
        return report;
    }
    const auto& staging = (*plan.staging)->path();
    const std::uint64_t permits = image_concurrency(platform::env_get("IMG_CONCURRENCY"));
    auto semaphore = std::make_shared<platform::Semaphore>(
        static_cast<std::size_t>(std::min<std::uint64_t>(permits, std::numeric_limits<std::size_t>::max())));
    {
        platform::JoinSet<JobOutcome> set(runtime);
        std::size_t index = 0;
        for (auto& job : jobs) {
            // The permit is taken before the task is queued, so no more threads than
            // permits are ever busy with this run; the task gives it back.
            auto permit = std::make_shared<platform::Semaphore::Permit>(semaphore->acquire());
            auto staged = staging / (std::to_string(index++) + ".part");
            set.spawn([job = std::move(job), client = inputs.client, permit, staged]() {
                // Given back when the download ends, also when it throws, and so
                // never after the run (and its semaphore) has gone.
                const auto held = std::move(*permit);
                return run_job(job, *client, staged);
            });
        }
        while (auto outcome = set.join_next()) count_outcome(*outcome, report);
    }
    plan.staging.reset();
    return report;
}

// Phase three, under the hold again, once the renames are on disk: the checksums of
// what arrived, so that no row outlives the photograph it describes, and the manifest
// hash that says the photographs are now those of the manifest, unless another run has
// recorded another since.
void record_run(const ImageRunInputs& inputs, const DownloadPlan& plan, const RunReport& report,
                const CatalogHold* held) {
    for (const auto& folder : report.folders) (void)platform::file_io::flush_folder(folder);
    const auto applied = inputs.manifest_hash ? inputs.manifest_hash : plan.found_hash;
    if (report.fetched.empty() && plan.left_hash == applied) return;
    auto hold = hold_for_phase(inputs, held);
    if (!hold) return;
    auto db = catalog::open_catalog_db(inputs.db_path);
    if (!db) return;
    catalog::end_image_replacement(*db, report.checksums(), plan.left_hash, applied);
}

DownloadTotals run_images(const ImageRunInputs& inputs, platform::Runtime& runtime, const CatalogHold* held) {
    auto plan = plan_downloads(inputs, held);
    if (!plan) {
        diagnostic("Falha ao abrir cache de imagens: " + plan.error());
        return {0, 1};
    }
    auto report = run_downloads(*plan, runtime, inputs);
    record_run(inputs, *plan, report, held);
    report.totals.errors += plan->refused;
    return report.totals;
}

}  // namespace

util::Result<std::string> check_manifest_path(std::string_view text) {
    std::string replaced(text);
    for (auto& c : replaced)
        if (c == '\\') c = '/';
    if (util::text::is_blank(replaced)) return util::make_error("caminho vazio no manifest");
    if (replaced.starts_with("//") ||
        (replaced.size() >= 3 && is_ascii_letter(replaced[0]) && replaced[1] == ':' && replaced[2] == '/'))
        return util::make_error("caminho absoluto no manifest: " + std::string(text));
    bool invalid = replaced.starts_with("/") ||
                   (replaced.size() >= 2 && is_ascii_letter(replaced[0]) && replaced[1] == ':') ||
                   has_control_character(replaced);
    std::size_t start = 0;
    bool first = true;
    while (!invalid && start <= replaced.size()) {
        auto end = replaced.find('/', start);
        if (end == std::string::npos) end = replaced.size();
        std::string_view piece(replaced.data() + start, end - start);
        if ((first && piece == ".") || piece == "..") invalid = true;
        first = false;
        start = end + 1;
    }
    if (invalid) return util::make_error("caminho inválido no manifest: " + std::string(text));
    return replaced;
}

std::string normalize_manifest_path(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '/' && text[end] != '\\') ++end;
        auto piece = text.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            if (!out.empty()) out.push_back('/');
            out += piece;
        }
        start = end + 1;
    }
    return util::text::ascii_lower(out);
}

std::string stored_file_text(std::string_view file) {
    return is_http_address(file) ? scrub_credentials(file) : std::string(file);
}

std::uint64_t image_concurrency(const std::optional<std::string>& value) {
    if (!value) return kDefaultConcurrency;
    std::string_view digits(*value);
    if (digits.starts_with("+")) digits.remove_prefix(1);
    if (digits.empty()) return kDefaultConcurrency;
    std::uint64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return kDefaultConcurrency;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultConcurrency;
        number = number * 10 + digit;
    }
    return number == 0 ? kDefaultConcurrency : number;
}

DownloadTotals download_manifest_images(const ImageRunInputs& inputs, platform::Runtime& runtime) {
    return run_images(inputs, runtime, nullptr);
}

DownloadTotals download_manifest_images(const ImageRunInputs& inputs, platform::Runtime& runtime,
                                        const CatalogHold& held) {
    return run_images(inputs, runtime, &held);
}

std::shared_ptr<platform::Runtime> runtime_for(const platform::ShellHandle& app) {
    if (auto runtime = app.runtime()) return runtime;
    // Process-wide, so every handle without a runtime shares one pool; never destroyed,
    // as a detached run may still be going when the process ends.
    static auto* own = new std::shared_ptr<platform::Runtime>(std::make_shared<platform::Runtime>());
    return *own;
}

void start_background_image_download(const platform::ShellHandle& app, std::shared_ptr<platform::Runtime> runtime,
                                     ImageRunInputs inputs) {
    auto shared_inputs = std::make_shared<ImageRunInputs>(std::move(inputs));
    // The blocking pool: the run waits for its downloads and would otherwise hold a worker.
    runtime->blocking_pool().submit([app, runtime, shared_inputs] {
        auto totals = download_manifest_images(*shared_inputs, *runtime);
        nlohmann::ordered_json payload;
        payload["downloaded"] = totals.downloaded;
        payload["errors"] = totals.errors;
        (void)app.emit("images_downloaded", payload);
    });
}

}  // namespace catalog_sync
