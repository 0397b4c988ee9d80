// File and line handling shared by the publisher's tools: whole-file UTF-8 reads,
// replacement of a file through a temporary beside it, and the line rules of the
// project's text files (LF or CR LF endings, Unicode white space).
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The path as UTF-8 text, invalid sequences as U+FFFD.
std::string display(const std::filesystem::path& path);

// Whether the platform can give the entry's metadata, links followed.
bool path_exists(const std::filesystem::path& path);

// The whole file, which must be valid UTF-8; the error is the system's description.
util::Result<std::string> read_utf8_file(const std::filesystem::path& path);

// "Falha ao ler {}: {}" and "Falha ao interpretar {}: {}" for a path.
std::string read_failure(const std::filesystem::path& path, std::string_view reason);
std::string parse_failure(const std::filesystem::path& path, std::string_view reason);
// The file whole as UTF-8 text, failing with read_failure().
util::Result<std::string> read_project_file(const std::filesystem::path& path);

// Replaces the file's content as a whole: the bytes go into a temporary file in the
// same folder, which is renamed over the target, so a failed write leaves the old
// content. A target that is a link is followed; an existing target's permission
// bits are kept, and one that may not be written is refused. The error is the
// system's description.
util::Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// Copies the regular file `source` onto `target` the same way.
util::Status copy_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

// Lines split at LF; a CR right before the LF belongs to the ending; a final
// ending opens no empty line.
std::vector<std::string_view> split_lines(std::string_view text);
// Joins lines the way `original` was written: CR LF between them when it holds
// CR LF anywhere, else LF; its final ending (CR LF or LF), if any, is kept.
std::string rejoin_lines(const std::vector<std::string>& lines, std::string_view original);

std::string_view trim_start(std::string_view text);
// The leading white space trim_start() removes.
std::string_view leading_space(std::string_view text);

// The text between the first two double quotes; none without two quotes.
std::optional<std::string> quoted_value(std::string_view line);

// One JSON document: the strict reader checks it first (its wording for errors; a
// byte-order mark is no white space), then it is parsed into a value.
util::Result<nlohmann::json> parse_json(std::string_view text);

// Pretty-printed with a two-space indent, keys sorted, non-ASCII characters as they are.
std::string render_json(const nlohmann::json& value);

}  // namespace tools
