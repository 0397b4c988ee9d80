/*
 * Parses JSON through nlohmann's SAX interface so that every non-integer number keeps its source
 * text, and renders such a tree back with that text untouched. AsWrittenBuilder receives the
 * parser's events and grows the tree through a stack of open containers. read_json_as_written
 * drives it and returns either the tree or the recorded parse error. render walks the tree,
 * copying binary values verbatim and dumping everything else.
 */
#include "tools/json_as_written.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tools {

namespace {

using Json = nlohmann::json;

// Builds the document from the parser's events.
class AsWrittenBuilder {
public:
    bool null() { return keep(nullptr); }
    bool boolean(bool value) { return keep(value); }
    bool number_integer(Json::number_integer_t value) { return keep(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return keep(value); }
    // The double is discarded and the raw token text is stored as bytes, so 1.10 stays the four
    // bytes "1.10" rather than becoming 1.1.
    bool number_float(Json::number_float_t, const std::string& text) {
        return keep(Json::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    bool string(std::string& value) { return keep(std::move(value)); }
    bool binary(Json::binary_t& value) { return keep(std::move(value)); }
    bool start_object(std::size_t) { return open(Json::object()); }
    // The key is held only until the next value or container is placed into the current object.
    bool key(std::string& name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    // Returning false stops parsing; the message is kept so that take reports it instead of a
    // half-built tree.
    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        error_ = error.what();
        return false;
    }

    util::Result<Json> take() && {
        if (error_) return util::make_error(std::move(*error_));
        return std::move(root_);
    }

private:
    // Puts a value at the root, after the last element of an open array, or under key_ in an open
    // object, and returns where it landed so open can push it. A repeated key in one object
    // overwrites the earlier value.
    Json& place(Json value) {
        if (open_.empty()) return root_ = std::move(value);
        Json& container = *open_.back();
        if (!container.is_array()) return container[key_] = std::move(value);
        container.push_back(std::move(value));
        return container.back();
    }
    bool keep(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        open_.push_back(&place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    // The containers being filled, innermost last; each lives inside the one before
    // it, which takes no new element until the inner one is closed.
    std::vector<Json*> open_;
    std::string key_;
    std::optional<std::string> error_;
};

// Scalars and empty containers go through dump, which replaces invalid UTF-8 rather than throwing.
// Each member of a non-empty container gets its own line, indented two spaces more than its
// parent: {"a":[1]} becomes five lines indented 0, 2, 4, 2 and 0.
void render(const Json& value, std::size_t indent, std::string& out) {
    const auto scalar = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
    if (value.is_binary()) {
        out.append(value.get_binary().begin(), value.get_binary().end());
        return;
    }
    if (!value.is_structured() || value.empty()) {
        out += scalar(value);
        return;
    }
    const bool is_object = value.is_object();
    out += is_object ? "{\n" : "[\n";
    const std::string inner(indent + 2, ' ');
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += ",\n";
        out += inner;
        if (is_object) out += scalar(it.key()) + ": ";
        render(*it, indent + 2, out);
    }
    out += "\n" + std::string(indent, ' ') + (is_object ? "}" : "]");
}

}  // namespace

util::Result<Json> read_json_as_written(std::string_view text) {
    AsWrittenBuilder builder;
    Json::sax_parse(text, &builder);
    // take yields the recorded parse error if there is one, otherwise the built root.
    return std::move(builder).take();
}

std::string render_json_as_written(const Json& value) {
    std::string out;
    render(value, 0, out);
    return out;
}

}  // namespace tools
