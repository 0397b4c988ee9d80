/*
 * Links photographs to products through keys taken from their names. A photograph is linked to the
 * first product whose code equals one of those keys, tried in byte order. rebuild_images_table
 * empties the `images` table and relinks a list of texts. index_images_into adds links for the
 * files under a folder and leaves the table's other rows in place. Each run uses one deferred
 * transaction and counts names scanned, matched to a product, and linked.
 */
#include "images/image_index.h"

#include "catalog/catalog.h"
#include "images/photo_kinds.h"
#include "images/walk.h"
#include "util/text.h"

#include <optional>
#include <set>

namespace images {
namespace {

constexpr std::string_view kLookupSql = "SELECT id FROM products WHERE code=?1";
constexpr std::string_view kLinkSql = "INSERT OR IGNORE INTO images(product_id, filename) VALUES(?1,?2)";

}  // namespace

void to_json(nlohmann::ordered_json& out, const ImageIndexResult& result) {
    out =
        nlohmann::ordered_json{{"scanned", result.scanned}, {"matched", result.matched}, {"inserted", result.inserted}};
}

std::string ascii_alnum_only(std::string_view text) {
    std::string out;
    for (char ch : text)
        if (util::text::is_ascii_alnum(ch)) out += ch;
    return out;
}

std::string leading_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return std::string(text.substr(0, n));
}

// For example, " 123-ab_c " becomes "123-AB_C". It yields the keys "123", "123-AB", "123-AB_C" and
// "123ABC"; the leading-digits key repeats "123" and is kept once.
std::vector<std::string> image_name_keys(std::string_view text) {
    auto s = util::text::ascii_upper(util::text::trim(text));

    // std::set orders std::string by unsigned bytes, which is UTF-8 byte order.
    std::set<std::string> keys;
    if (!s.empty()) keys.insert(s);
    for (char separator : {'_', '-', ' '}) {
        auto at = s.find(separator);
        // A separator at position 0 would give an empty key, so it is skipped. Only the first
        // occurrence of each separator is used.
        if (at != std::string::npos && at != 0) keys.insert(s.substr(0, at));
    }
    if (auto alnum = ascii_alnum_only(s); !alnum.empty()) keys.insert(std::move(alnum));
    if (auto digits = leading_digits(s); !digits.empty()) keys.insert(std::move(digits));
    return {keys.begin(), keys.end()};
}

namespace {

// The first key that names a product decides it; failed lookups count as misses.
std::optional<std::int64_t> find_product_for_keys(util::sql::Connection& db, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        // A statement is prepared for each key, and a key whose statement cannot be prepared is
        // skipped. Because the keys are sorted, "123" is tried before "123-AB", so a shorter code
        // wins.
        util::sql::Prepared stmt(db, kLookupSql);
        if (!stmt) continue;
        stmt->bind(1, std::string_view(key));
        auto row = stmt->step();
        if (row && *row) return stmt->column_int64(0);
    }
    return std::nullopt;
}

// Success counts as inserted, also when the link existed already.
bool link_image(util::sql::Connection& db, std::int64_t product_id, std::string_view filename) {
    // INSERT OR IGNORE succeeds on an existing pair, so the caller counts that as inserted too.
    auto stmt = db.prepare(kLinkSql);
    if (!stmt) return false;
    (*stmt)->bind(1, product_id).bind(2, filename);
    return (*stmt)->run().ok();
}

}  // namespace

util::Result<ImageIndexResult> rebuild_images_table(util::sql::Connection& db, const std::vector<std::string>& texts) {
    UTIL_ASSIGN_OR_RETURN(auto transaction, util::sql::Transaction::begin(db, "BEGIN DEFERRED"));
    // Every row is deleted first, so afterwards the table holds only the links these texts
    // produce.
    UTIL_TRY(db.exec("DELETE FROM images"));

    ImageIndexResult result;
    for (const auto& original : texts) {
        std::string link = original;
        // The stored link uses "/" separators, and its stem is cut at the first dot.
        for (char& ch : link)
            if (ch == '\\') ch = '/';
        auto slash = link.rfind('/');
        std::string_view name =
            slash == std::string::npos ? std::string_view(link) : std::string_view(link).substr(slash + 1);
        auto stem = name.substr(0, name.find('.'));
        // Every text is counted as scanned, including one whose stem gives no keys.
        ++result.scanned;
        auto product = find_product_for_keys(db, image_name_keys(stem));
        if (!product) continue;
        ++result.matched;
        if (link_image(db, *product, link)) ++result.inserted;
    }
    UTIL_TRY(transaction.commit());
    return result;
}

util::Result<ImageIndexResult> index_images_into(util::sql::Connection& db, const std::filesystem::path& root) {
    UTIL_ASSIGN_OR_RETURN(auto transaction, util::sql::Transaction::begin(db, "BEGIN DEFERRED"));

    ImageIndexResult result;
    walk_tree(root, [&](const WalkEntry& entry) {
        if (!std::filesystem::is_regular_file(entry.link_status)) return;
        auto name = entry.path.filename().native();
        // A stem that is not valid text counts as empty.
        if (!has_extension_in(name, kIndexedPhotoExtensions)) return;
        // The stem ends at the last dot here (ABC.123.jpg -> ABC.123).
        auto stem = std::string_view(name).substr(0, name.rfind('.'));
        if (!util::text::is_valid_utf8(stem)) stem = {};
        ++result.scanned;
        auto product = find_product_for_keys(db, image_name_keys(stem));
        if (!product) return;
        ++result.matched;
        // The stored filename is the path relative to the walked root.
        if (link_image(db, *product, relative_text(entry.relative))) ++result.inserted;
    });
    UTIL_TRY(transaction.commit());
    return result;
}

util::Result<ImageIndexResult> index_images(const platform::ShellHandle& app, const std::string& root) {
    UTIL_ASSIGN_OR_RETURN(auto paths, catalog::resolve_app_paths(app));
    // A fresh connection to the catalog database is opened for each call.
    UTIL_ASSIGN_OR_RETURN(auto db, catalog::open_catalog_db(paths.db_path));
    return index_images_into(db, std::filesystem::path(root));
}

}  // namespace images
