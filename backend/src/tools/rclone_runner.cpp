/*
 * Reads the first usable line of the nearest rclone.txt, checks that it is an rclone sync command,
 * and runs it off the calling thread. run_rclone_sync drives the steps in order. find_rclone_file
 * walks up from the working folder, and rclone_command_line picks the line. The NUL check and
 * split_command_words turn the line into words, and check_rclone_words accepts only rclone or
 * rclone.exe followed by sync. The process then runs in the file's folder, on the runtime's
 * blocking pool if there is one or else on a std::async thread, and its exit status becomes an
 * RcloneResult.
 */
#include "tools/rclone_runner.h"

#include "platform/process.h"
#include "tools/text_files.h"
#include "util/os_text.h"
#include "util/text.h"
#include "util/wire_json.h"

#include <future>
#include <system_error>

namespace tools {

namespace fs = std::filesystem;

// Keys are written in a fixed order, and a missing exit code from a signal death is written as
// JSON null.
void to_json(nlohmann::ordered_json& out, const RcloneResult& result) {
    out = nlohmann::ordered_json::object();
    out["ok"] = result.ok;
    out["exit_code"] = util::json_or_null(result.exit_code);
    out["command_file"] = result.command_file;
}

std::optional<fs::path> find_rclone_file(const fs::path& start) {
    fs::path folder = start;
    // At most seven folders are tested. For example, from /a/b it tests /a/b, then /a, then /, and
    // stops there because the root's parent is the root itself.
    for (int tested = 0; tested < 7; ++tested) {
        if (fs::path candidate = folder / "rclone.txt"; path_exists(candidate)) return candidate;
        fs::path parent = folder.parent_path();
        // An empty parent (a relative path used up) or a parent equal to the folder (the root)
        // ends the walk before the count does.
        if (parent.empty() || parent == folder) break;
        folder = parent;
    }
    return std::nullopt;
}

std::optional<std::string> rclone_command_line(std::string_view text) {
    for (std::string_view line : split_lines(text)) {
        std::string_view t = util::text::trim(line);
        // The first line that survives is returned trimmed, so nothing on the lines after it is
        // ever looked at.
        if (t.empty() || t.starts_with('#') || t.starts_with("//")) continue;
        return std::string(t);
    }
    return std::nullopt;
}

util::Result<std::vector<std::string>> split_command_words(std::string_view line) {
    std::vector<std::string> words;
    std::string current;
    bool in_single = false, in_double = false;
    // The loop steps by code point rather than by byte, so a multi-byte white space character can
    // separate words and each character's bytes are copied whole.
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t at = i;
        const auto c = util::text::next_code_point(line, i);
        const std::string_view character = line.substr(at, i - at);
        // Quote characters switch their mode and are dropped from the word. One kind inside the
        // other is kept literally, so "it's" gives the word it's.
        if (c == U'\'' && !in_double) {
            in_single = !in_single;
        } else if (c == U'"' && !in_single) {
            in_double = !in_double;
        } else if (c && util::text::is_white_space(*c) && !in_single && !in_double) {
            // Only non-empty words are pushed. Runs of white space make no empty words, and
            // neither does an empty quoted pair ''.
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
        } else {
            current += character;
        }
    }
    // An odd number of quotes leaves a mode open, and the line is refused rather than guessing
    // where the word ends.
    if (in_single || in_double) return util::make_error("Aspas não fechadas no comando do rclone");
    if (!current.empty()) words.push_back(std::move(current));
    if (words.empty()) return util::make_error("Comando do rclone vazio");
    return words;
}

util::Status check_rclone_words(const std::vector<std::string>& words) {
    // The file-name part; "\" counts as a separator too, so a Windows path written
    // in the file still names its program.
    std::string_view first = words.front();
    // The check cut + 1 < size leaves a path ending in a separator whole, so it then fails the
    // name check.
    if (auto cut = first.find_last_of("/\\"); cut != std::string_view::npos && cut + 1 < first.size())
        first.remove_prefix(cut + 1);
    const std::string program = util::text::ascii_lower(first);
    if (program != "rclone" && program != "rclone.exe")
        return util::make_error("O comando em rclone.txt precisa iniciar com rclone");
    // sync is compared without regard to case, so SYNC passes; the words after it are passed on
    // unchanged.
    if (words.size() < 2 || util::text::ascii_lower(words[1]) != "sync")
        return util::make_error("O comando em rclone.txt precisa usar a operação sync");
    return {};
}

util::Result<std::optional<std::int32_t>> run_rclone_process(const std::string& program,
                                                             const std::vector<std::string>& arguments,
                                                             const fs::path& working_folder) {
    platform::ProcessSpec spec;
    spec.argv.push_back(program);
    spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
    spec.working_dir = working_folder;
    auto outcome = platform::run_process(spec);
    if (!outcome) return util::make_error("Falha ao iniciar rclone: " + outcome.error());
    // A process ended by a signal has no exit code and gives nullopt, while a failure to start is
    // an error.
    return outcome->exit_code ? std::optional<std::int32_t>(*outcome->exit_code) : std::nullopt;
}

util::Result<RcloneResult> run_rclone_sync(const platform::ShellHandle& app) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return util::make_error(ec.message());
    auto file = find_rclone_file(cwd);
    if (!file) return util::make_error("Arquivo rclone.txt não encontrado a partir de " + display(cwd));
    UTIL_ASSIGN_OR_RETURN(auto text, read_project_file(*file));
    auto line = rclone_command_line(text);
    if (!line) return util::make_error("Nenhum comando válido encontrado em " + display(*file));
    // A word cut short at a NUL could point rclone's sync, and its deletions, at another place.
    UTIL_TRY(util::require_os_text(*line, "the command line of " + display(*file)));
    UTIL_ASSIGN_OR_RETURN(auto words, split_command_words(*line));
    UTIL_TRY(check_rclone_words(words));

    // The first word, which may be a path, is the program. The process runs in rclone.txt's
    // folder, so relative paths in the command resolve against that folder.
    const std::string program = words.front();
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    const fs::path folder = file->parent_path();
    // The lambda captures by value, so the task holds its own copies whether it runs on the pool
    // or on a std::async thread.
    auto work = [program, arguments, folder] { return run_rclone_process(program, arguments, folder); };
    std::future<util::Result<std::optional<std::int32_t>>> waiting;
    try {
        if (auto runtime = app.runtime()) waiting = runtime->spawn_blocking(work);
        else waiting = std::async(std::launch::async, work);
    } catch (const std::exception& error) {
        return util::make_error(std::string("Falha ao aguardar processo do rclone: ") + error.what());
    }
    // This is only a placeholder: waiting.get() overwrites it, or the function returns first.
    util::Result<std::optional<std::int32_t>> status = util::make_error("");
    try {
        status = waiting.get();
    } catch (const std::exception& error) {
        return util::make_error(std::string("Falha ao aguardar processo do rclone: ") + error.what());
    }
    if (!status) return std::move(status).take_error();
    // ok is true only for exit code 0. A signal death compares unequal to 0, so it gives ok false
    // and no exit code.
    return RcloneResult{*status == 0, *status, display(*file)};
}

}  // namespace tools
