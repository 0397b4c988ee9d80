// The page's branding pictures in the project's public/images folder and the
// branding.json that names them.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct BrandingResult {
    bool ok = true;
    std::optional<std::string> logo;
    std::optional<std::string> background;
    std::optional<std::vector<std::string>> header_logos;
};
void to_json(nlohmann::ordered_json& out, const BrandingResult& result);

// Copies a logo (kind beginning with "logo", any letter case) or else a background picture.
util::Result<BrandingResult> set_branding_image(const std::string& kind, const std::string& source_path);
// Copies the header logos, in order, and names exactly them in branding.json.
util::Result<BrandingResult> set_header_logos(const std::vector<std::string>& paths);
// Rebuilds branding.json from the files that are actually there.
util::Result<BrandingResult> refresh_branding_config();

// Whether a branding.json value names an existing regular file of the folder.
bool branding_path_exists(const std::filesystem::path& folder, std::string_view value);
bool is_header_logo_image(const std::filesystem::path& path);
std::optional<std::string> header_logo_entry(const std::filesystem::path& path);
// The header-logo entries of the folder, in listing order.
util::Result<std::vector<std::string>> list_header_logos(const std::filesystem::path& folder);
// The file-name part of a path, ignoring trailing separators and "." components;
// none for a path that ends in ".." or names the root.
std::optional<std::string> file_name_of(std::string_view path);

}  // namespace tools
