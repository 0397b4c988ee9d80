// One product's details for the details panel.
#pragma once

#include "platform/shell_handle.h"
#include "util/result.h"
#include "util/sqlite.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catalog {

// Filled by product_details: the four leading fields come from required text columns, while the
// seven optionals come from util::rows::optional_text.
struct ProductDetails {
    std::int64_t id = 0;
    std::string code;
    std::string description;
    std::string brand;
    std::optional<std::string> application;
    std::optional<std::string> details;
    std::optional<std::string> ean_gtin;
    std::optional<std::string> altura;
    std::optional<std::string> largura;
    std::optional<std::string> comprimento;
    std::optional<std::string> similar;
    // File names sorted by filename, as the images query orders them.
    std::vector<std::string> images;
};
void to_json(nlohmann::ordered_json& out, const ProductDetails& details);

// Fails with util::sql::kNoRowsText when no product row joins a brand.
util::Result<ProductDetails> product_details(util::sql::Connection& db, std::int64_t product_id);
util::Result<ProductDetails> get_product_details_cmd(const platform::ShellHandle& app, std::int64_t product_id);

}  // namespace catalog
