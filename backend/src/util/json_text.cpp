#include "util/json_text.h"

#include "util/json_scan.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace util::json_text {
namespace {

using nlohmann::json;

// The content of a string value, between its quotes.
struct Cut {
    std::size_t start;
    std::size_t length;
};

// What a cut string stands as in the shortened text, followed by its number.
constexpr std::string_view kMark = "#json-text-cut#";

std::string placeholder(std::size_t index) { return std::string(kMark) + std::to_string(index); }

bool is_plain_byte(unsigned char b) { return static_cast<unsigned char>(b - 0x20) <= 0x7E - 0x20 && b != '\\'; }

// Printable ASCII without a backslash: the library would take these bytes as they are.
bool is_plain(std::string_view content) {
    return util::text::every_byte(content, [](unsigned char b) { return is_plain_byte(b); });
}

bool is_key(std::string_view text, std::size_t after_quote) {
    while (after_quote < text.size() && (text[after_quote] == ' ' || text[after_quote] == '\t' ||
                                         text[after_quote] == '\n' || text[after_quote] == '\r'))
        ++after_quote;
    return after_quote < text.size() && text[after_quote] == ':';
}

// The long plain string values, in text order. Outside strings a valid text holds no
// quote, so the scan leaps from string to string.
std::vector<Cut> long_plain_values(std::string_view text) {
    std::vector<Cut> cuts;
    for (std::size_t at = 0; at < text.size();) {
        const auto* quote = static_cast<const char*>(std::memchr(text.data() + at, '"', text.size() - at));
        if (quote == nullptr) break;
        const auto start = static_cast<std::size_t>(quote - text.data()) + 1;
        const std::size_t end = json_scan::closing_quote(text, start);
        if (end == text.size()) break;  // never closed: the parser says so
        const std::string_view content = text.substr(start, end - start);
        if (content.size() >= kLongString && !is_key(text, end + 1) && is_plain(content))
            cuts.push_back({start, content.size()});
        at = end + 1;
    }
    return cuts;
}

std::string shortened(std::string_view text, const std::vector<Cut>& cuts) {
    std::size_t size = text.size();
    for (std::size_t i = 0; i < cuts.size(); ++i) size += placeholder(i).size() - cuts[i].length;
    std::string out;
    out.reserve(size);
    std::size_t from = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        out.append(text.substr(from, cuts[i].start - from)).append(placeholder(i));
        from = cuts[i].start + cuts[i].length;
    }
    out.append(text.substr(from));
    return out;
}

// The string node that stands for each cut, or nothing when the tree does not hold
// each placeholder exactly once and no other text that looks like one (the text had
// one of its own, or a duplicate key dropped one).
std::optional<std::vector<std::string*>> placeholder_nodes(json& tree, std::size_t count) {
    std::vector<std::string*> nodes(count, nullptr);
    std::vector<json*> pending{&tree};
    while (!pending.empty()) {
        json& node = *pending.back();
        pending.pop_back();
        if (node.is_structured()) {
            for (auto& child : node) pending.push_back(&child);
            continue;
        }
        if (!node.is_string()) continue;
        auto& text = node.get_ref<std::string&>();
        if (!text.starts_with(kMark)) continue;
        std::size_t index = 0;
        const auto* digits = text.data() + kMark.size();
        const auto read = std::from_chars(digits, text.data() + text.size(), index);
        if (read.ec != std::errc() || index >= count || nodes[index] != nullptr || text != placeholder(index))
            return std::nullopt;
        nodes[index] = &text;
    }
    if (std::find(nodes.begin(), nodes.end(), nullptr) != nodes.end()) return std::nullopt;
    return nodes;
}

}  // namespace

json parse(std::string&& text, const ParseOptions& options) {
    const bool allow_exceptions = options.throw_on_error;
    // Held here, the text is freed on return whichever way the parse went.
    std::string taken = std::move(text);
    const auto cuts = long_plain_values(taken);
    if (cuts.empty()) return json::parse(taken, nullptr, allow_exceptions);

    json tree = json::parse(shortened(taken, cuts), nullptr, false);
    auto nodes = tree.is_discarded() ? std::nullopt : placeholder_nodes(tree, cuts.size());
    if (!nodes) return json::parse(taken, nullptr, allow_exceptions);

    const auto largest = static_cast<std::size_t>(std::distance(
        cuts.begin(),
        std::max_element(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.length < b.length; })));
    for (std::size_t i = 0; i < cuts.size(); ++i)
        if (i != largest) nodes->at(i)->assign(taken, cuts[i].start, cuts[i].length);
    // Most of the text is the largest string: it keeps the text's buffer rather than a copy.
    const Cut& kept = cuts[largest];
    if (kept.length >= taken.size() / 2) {
        taken.erase(0, kept.start);
        taken.resize(kept.length);
        *nodes->at(largest) = std::move(taken);
    } else {
        nodes->at(largest)->assign(taken, kept.start, kept.length);
    }
    return tree;
}

}  // namespace util::json_text
