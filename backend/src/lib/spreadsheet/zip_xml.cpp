#include "lib/spreadsheet/zip_xml.h"

#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/cells.h"
#include "lib/spreadsheet/charged.h"
#include "util/text.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

namespace lib::spreadsheet::detail {
namespace {

std::string part_name(std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return std::string(name);
}

// The form in which entry and part names are compared: ASCII letters in small
// case, "\" as "/".
std::string folded_name(std::string_view name) {
    std::string folded = util::text::ascii_lower(name);
    std::replace(folded.begin(), folded.end(), '\\', '/');
    return folded;
}

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

util::Result<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
    int code = 0;
    zip* raw = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!raw) return util::make_error("not a readable ZIP package: " + zip_error_text(code));
    ZipArchive archive;
    archive.archive_.reset(raw);
    const zip_int64_t count = zip_get_num_entries(raw, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* entry = zip_get_name(raw, static_cast<zip_uint64_t>(index), 0);
        if (entry) archive.entries_.emplace(folded_name(entry), static_cast<std::uint64_t>(index));
    }
    return archive;
}

std::int64_t ZipArchive::locate(std::string_view name) const {
    auto found = entries_.find(folded_name(part_name(name)));
    return found == entries_.end() ? -1 : static_cast<std::int64_t>(found->second);
}

bool ZipArchive::has(std::string_view name) const { return locate(name) >= 0; }

util::Status ZipArchive::stream(std::string_view name, std::uint64_t max_bytes,
                                const std::function<util::Status(std::string_view chunk)>& sink) const {
    const std::string entry = part_name(name);
    const std::int64_t index = locate(entry);
    const std::string quoted = quote_of_file(entry);
    if (index < 0) return util::make_error("part missing from the package: " + quoted);
    auto too_large = [&] {
        return util::make_error(quoted + " is larger than " + std::to_string(max_bytes) +
                                " bytes unpacked, the most one part of a workbook may hold");
    };
    // The declared size refuses an honest bomb before any inflating, and bounds a
    // part whose headers under-declare it.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return util::make_error("cannot read " + quoted + ": " + zip_strerror(archive_.get()));
    const std::uint64_t declared = stat.size;
    if (declared > max_bytes) return too_large();
    zip_file_t* file = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
    if (!file) return util::make_error("cannot read " + quoted + ": " + zip_strerror(archive_.get()));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(file, zip_fclose);
    auto mismatch = [&] {
        return util::make_error("damaged package: " + quoted + " does not inflate to its declared " +
                                std::to_string(declared) + " bytes");
    };
    constexpr std::size_t kChunkBytes = 64 * 1024;
    const BudgetPart reading(entry);
    Charge buffer_held;
    if (!buffer_held.set(kChunkBytes)) return budget_refusal();
    std::vector<char> buffer(kChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        // One byte past the declared size is asked for, so that more is seen at once.
        const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), declared - total + 1);
        zip_int64_t got = zip_fread(file, buffer.data(), wanted);
        if (got < 0) return util::make_error("cannot read " + quoted + ": " + zip_file_strerror(file));
        if (got == 0) return total == declared ? util::Status() : mismatch();
        total += static_cast<std::uint64_t>(got);
        if (total > declared) return mismatch();
        UTIL_TRY(sink(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    }
}

util::Result<std::string> ZipArchive::read(std::string_view name, std::uint64_t max_bytes) const {
    std::string bytes;
    UTIL_TRY(stream(name, max_bytes, [&](std::string_view chunk) {
        bytes.append(chunk);
        return util::Status();
    }));
    return bytes;
}

const char* attribute(XmlAttributes attrs, std::string_view local, std::string_view ns) {
    for (const auto& attr : attrs)
        if (attr.name.local == local && (ns.empty() || attr.name.ns == ns)) return attr.value;
    return nullptr;
}

namespace {

// What one part may hold, each far past what the office programs write and small
// enough to be refused long before it costs much memory or time:
// - Elements open at once. A sheet nests 7 (worksheet/sheetData/row/c/is/r/t), an
//   OpenDocument cell's text with its spans, links and notes a dozen or so; 256
//   leaves room over any writer.
constexpr std::size_t kMaxDepth = 256;
// - One declared namespace name: the real ones are URIs of under 100 bytes.
constexpr std::size_t kMaxNamespaceName = 1024;
// - The declarations in scope, as written (`xmlns:p="uri"`): a document declares a
//   few dozen, a few KiB, at its root; 4,000 of 130 bytes still fit.
constexpr std::uint64_t kMaxDeclaredBytes = 512u << 10;
// - One unfinished token (a tag, a comment), which the parser holds whole until it
//   ends. The longest a workbook writes is an OpenDocument cell whose text of 32,767
//   UTF-16 units is given in its office:string-value attribute with a character
//   reference for each unit ("&#xFFFF;", 8 bytes): 262,136 bytes; 1 MiB leaves room
//   for that and the cell's other attributes, a formula among them.
constexpr std::uint64_t kMaxPendingMarkup = 1u << 20;

constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// The parser's own memory, counted against the budget installed when each block is
// taken: a header before the block holds its size and that budget, so the block is
// given back to the budget it was charged to. A block the budget cannot hold is
// refused as out of memory, which the parser reports as its error; no exception
// reaches it.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
    MemoryBudget* budget;
};

void* counted_malloc(std::size_t size) noexcept {
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    const std::size_t total = sizeof(BlockHeader) + size;
    MemoryBudget* budget = current_budget().get();
    if (budget && !budget->charge(total)) return nullptr;
    void* raw = std::malloc(total);
    if (!raw) {
        if (budget) budget->release(total);
        return nullptr;
    }
    return new (raw) BlockHeader{size, budget} + 1;
}

void counted_free(void* block) noexcept {
    if (!block) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->budget) header->budget->release(sizeof(BlockHeader) + header->size);
    std::free(header);
}

void* counted_realloc(void* block, std::size_t size) noexcept {
    if (!block) return counted_malloc(size);
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    const BlockHeader was = *header;
    const bool grows = size > was.size;
    if (was.budget && grows && !was.budget->charge(size - was.size)) return nullptr;
    void* raw = std::realloc(header, sizeof(BlockHeader) + size);
    if (!raw) {
        if (was.budget && grows) was.budget->release(size - was.size);
        return nullptr;
    }
    if (was.budget && !grows) was.budget->release(was.size - size);
    header = static_cast<BlockHeader*>(raw);
    header->size = size;
    return header + 1;
}

const XML_Memory_Handling_Suite kCountedMemory{counted_malloc, counted_realloc, counted_free};

// A name as the parser took it, with its colon found.
struct QName {
    std::string_view text;
    std::size_t colon = std::string_view::npos;
    bool qualified = true;  // at most one colon, with a name on either side
};

// What may start a name past ASCII, as the parser's tables say: asked of it in
// namespace mode once for each character met after a colon. The parser takes no
// character past U+FFFF in a name, so the answers fit one small table. The probe
// parser is tiny and not counted against the budget.
class NameStarts {
public:
    bool starts(std::string_view character) {
        const std::uint32_t code = code_point(character);
        if (code == kNone) return false;
        if (answers_.empty()) answers_.assign(0x10000, kUnknown);
        if (answers_[code] == kUnknown) answers_[code] = ask(character) ? kYes : kNo;
        return answers_[code] == kYes;
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    static constexpr std::uint8_t kUnknown = 0, kYes = 1, kNo = 2;

    // The code point of a two- or three-byte UTF-8 sequence at the start.
    static std::uint32_t code_point(std::string_view text) {
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]));
        };
        if (text.size() >= 2 && (byte(0) & 0xE0) == 0xC0) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        if (text.size() >= 3 && (byte(0) & 0xF0) == 0xE0)
            return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        return kNone;
    }
    bool ask(std::string_view character) {
        const std::size_t length = (static_cast<unsigned char>(character[0]) & 0xE0) == 0xC0 ? 2 : 3;
        std::string probe = "<a:";
        probe.append(character.substr(0, length)).append(" xmlns:a=\"u\"/>");
        if (!parser_) parser_.reset(XML_ParserCreateNS(nullptr, ' '));
        else XML_ParserReset(parser_.get(), nullptr);
        return parser_ &&
               XML_Parse(parser_.get(), probe.data(), static_cast<int>(probe.size()), XML_TRUE) == XML_STATUS_OK;
    }

    struct Free {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, Free> parser_;
    std::vector<std::uint8_t> answers_;
};

// One pass over the name's bytes for its length and colons: names are short, and
// this runs for every name of the document.
QName read_qname(const char* text, NameStarts& starts) {
    const char* p = text;
    const char* colon = nullptr;
    bool second_colon = false;
    for (; *p; ++p)
        if (*p == ':') {
            second_colon = second_colon || colon;
            colon = p;
        }
    QName name{std::string_view(text, static_cast<std::size_t>(p - text))};
    if (!colon) return name;
    name.colon = static_cast<std::size_t>(colon - text);
    if (second_colon || name.colon == 0 || name.colon + 1 == name.text.size()) {
        name.qualified = false;
        return name;
    }
    // The local part must start a name, which a digit, "-", "." or some letters past
    // ASCII do not.
    const auto after = static_cast<unsigned char>(name.text[name.colon + 1]);
    name.qualified = after < 0x80 ? (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') || after == '_'
                                  : starts.starts(name.text.substr(name.colon + 1));
    return name;
}

bool is_declaration(const QName& name) {
    return name.text.starts_with("xmlns") && (name.text.size() == 5 || name.colon == 5);
}

// Why the declarations of an element are refused: the budget, or a fault of the
// XML, told as the parser's own faults are.
struct DeclarationRefusal {
    bool over_budget = false;
    std::string malformed;

    explicit operator bool() const { return over_budget || !malformed.empty(); }
};

// The namespace declarations in scope, innermost last, and for each prefix the
// innermost binding of it, so that a name is resolved in the same time however many
// prefixes are declared. Names are looked up through a few recent answers first: a
// document mostly declares its prefixes once, at the root, and then uses three or
// four of them throughout.
class Namespaces {
public:
    Namespaces() {
        bindings_.push_back({"xml", std::string(kXmlNs), kNone});
        innermost_.emplace(bindings_.front().prefix, 0);
    }

    // Room for the elements open at once, taken before the first; false when the
    // budget cannot hold it.
    bool reserve(std::size_t depth) {
        if (!marks_held_.set(depth * sizeof(std::size_t))) return false;
        marks_.reserve(depth);
        return true;
    }

    // Opens an element without declarations, within the depth reserved.
    void open() { marks_.push_back(bindings_.size()); }
    // Opens an element with declarations among its attributes, all of whose names are
    // qualified names; a refusal when one is not allowed. Every open() is matched by a
    // close() once the element ends.
    DeclarationRefusal open(const char** attrs) {
        open();
        forget_recent();
        for (const char** a = attrs; a[0]; a += 2) {
            const std::string_view name = a[0];
            if (!name.starts_with("xmlns") || (name.size() > 5 && name[5] != ':')) continue;
            const std::string_view prefix = name.size() > 5 ? name.substr(6) : std::string_view();
            const std::string_view uri = a[1];
            if (XML_Error error = reserved(prefix, uri); error != XML_ERROR_NONE)
                return {false, XML_ErrorString(error)};
            if (uri.size() > kMaxNamespaceName)
                return {false, "a namespace name of more than " + std::to_string(kMaxNamespaceName) + " bytes"};
            // As written: the name, `="`, the URI and `"`.
            const std::uint64_t written = name.size() + uri.size() + 3;
            if (written > kMaxDeclaredBytes - declared_bytes_)
                return {false,
                        "namespace declarations in scope of more than " + std::to_string(kMaxDeclaredBytes) + " bytes"};
            if (!held_.add(written + kBindingBytes)) return {true, {}};
            bind(prefix, uri, written);
        }
        return {};
    }

    void close() {
        const std::size_t mark = marks_.back();
        marks_.pop_back();
        if (bindings_.size() == mark) return;
        for (std::size_t index = bindings_.size(); index-- > mark;) {
            const Binding& binding = bindings_[index];
            const auto found = innermost_.find(binding.prefix);
            if (binding.shadows == kNone) innermost_.erase(found);
            else found->second = binding.shadows;
            declared_bytes_ -= binding.written;
            held_.set(held_.bytes() - binding.written - kBindingBytes);
        }
        bindings_.resize(mark);
        forget_recent();
    }

    // The default namespace; empty when none.
    std::string_view default_ns() {
        if (!default_known_) {
            const std::string* uri = search({});
            default_ns_ = uri ? std::string_view(*uri) : std::string_view();
            default_known_ = true;
        }
        return default_ns_;
    }

    // The namespace of a prefix; null when the prefix is not bound.
    const std::string* find(std::string_view prefix) {
        for (const Binding* binding : recent_)
            if (binding && binding->prefix == prefix) return &binding->uri;
        return search(prefix);
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // What holding one binding costs past its text: its entry here, its map node, and
    // the blocks of its strings.
    static constexpr std::uint64_t kBindingBytes = 192;

    struct Binding {
        std::string prefix;
        std::string uri;
        std::size_t shadows;  // the binding of the same prefix this one hides, or kNone
        std::uint64_t written = 0;
    };

    // A reserved prefix or namespace bound otherwise than the recommendation allows.
    static XML_Error reserved(std::string_view prefix, std::string_view uri) {
        if (prefix == "xmlns") return XML_ERROR_RESERVED_PREFIX_XMLNS;
        if ((prefix == "xml") != (uri == kXmlNs))
            return prefix == "xml" ? XML_ERROR_RESERVED_PREFIX_XML : XML_ERROR_RESERVED_NAMESPACE_URI;
        if (uri == kXmlnsNs) return XML_ERROR_RESERVED_NAMESPACE_URI;
        if (uri.empty() && !prefix.empty()) return XML_ERROR_UNDECLARING_PREFIX;
        return XML_ERROR_NONE;
    }

    void bind(std::string_view prefix, std::string_view uri, std::uint64_t written) {
        const std::size_t index = bindings_.size();
        const auto found = innermost_.find(prefix);
        bindings_.push_back(
            {std::string(prefix), std::string(uri), found == innermost_.end() ? kNone : found->second, written});
        // The map's key views the prefix of the outermost binding of it, which outlives
        // the bindings that hide it.
        if (found == innermost_.end()) innermost_.emplace(bindings_.back().prefix, index);
        else found->second = index;
        declared_bytes_ += written;
    }

    const std::string* search(std::string_view prefix) {
        const auto found = innermost_.find(prefix);
        if (found == innermost_.end()) return nullptr;
        const Binding& binding = bindings_[found->second];
        recent_[next_recent_++ % recent_.size()] = &binding;
        return &binding.uri;
    }
    // A declaration made or gone may change every answer.
    void forget_recent() {
        recent_.fill(nullptr);
        default_known_ = false;
    }

    // A deque, so that the namespace an open element was resolved to stays where it
    // is while its children declare more.
    std::deque<Binding> bindings_;
    std::unordered_map<std::string_view, std::size_t> innermost_;  // prefix -> index in bindings_
    std::vector<std::size_t> marks_;                               // bindings_.size() as each open element began
    std::uint64_t declared_bytes_ = 0;
    Charge held_;        // the bindings declared
    Charge marks_held_;  // marks_, sized once
    std::array<const Binding*, 4> recent_{};
    std::size_t next_recent_ = 0;
    std::string_view default_ns_;
    bool default_known_ = false;
};

struct ParseState {
    ParseState(XML_Parser p, XmlHandler* h) : parser(p), handler(h) {}

    XML_Parser parser;
    XmlHandler* handler;
    util::Status failure;
    Namespaces namespaces;
    NameStarts name_starts;
    std::vector<QName> names;              // the current element's attribute names, reused
    std::vector<XmlAttribute> attributes;  // and the attributes resolved
    Charge names_held, attributes_held;
    // The open elements' names as resolved: an end tag repeats its start tag's name
    // byte for byte, so it is not read again.
    struct OpenElement {
        std::string_view ns;
        std::size_t local_at;
        std::size_t size;
    };
    std::vector<OpenElement> open;
    Charge open_held;             // open, sized once to the depth bound
    std::string malformed;        // what makes the XML malformed, found here rather than by the parser,
    XML_Size malformed_line = 0;  // and where
    bool stopped = false;         // by a failure or a fault

    bool failed() const { return stopped; }
    void fail(util::Status status) {
        if (!failed()) failure = std::move(status);
        stopped = true;
        XML_StopParser(parser, XML_FALSE);
    }
    // A fault found here stops the parse as the parser's own faults do, and is told
    // as they are.
    void fail_malformed(std::string what, XML_Size line = 0) {
        if (!failed()) {
            malformed = std::move(what);
            malformed_line = line ? line : XML_GetCurrentLineNumber(parser);
        }
        stopped = true;
        XML_StopParser(parser, XML_FALSE);
    }
    void fail_xml(XML_Error error, XML_Size line = 0) { fail_malformed(XML_ErrorString(error), line); }

    // The stacks of open elements sized to the depth bound, once; false when the
    // budget cannot hold them.
    bool reserve_depth() {
        if (!open_held.set(kMaxDepth * sizeof(OpenElement)) || !namespaces.reserve(kMaxDepth)) return false;
        open.reserve(kMaxDepth);
        return true;
    }
    // One more attribute name of the tag being read; false when the budget cannot hold it.
    bool push_name(const QName& name) {
        if (!make_room(names, names_held)) return false;
        names.push_back(name);
        return true;
    }

    // A qualified name resolved; false when its prefix is unbound. An attribute
    // without a prefix has no namespace, an element the default one.
    bool resolve(const QName& qname, bool is_element, XmlName& out) {
        if (qname.colon == std::string_view::npos) {
            out = {is_element ? namespaces.default_ns() : std::string_view(), qname.text};
            return true;
        }
        const std::string* ns = namespaces.find(qname.text.substr(0, qname.colon));
        if (!ns) return false;
        out = {*ns, qname.text.substr(qname.colon + 1)};
        return true;
    }
};

// The line of the attribute name at `index` in the start tag being reported, for a
// refusal that points at one name of a tag over several lines.
XML_Size line_of_attribute(XML_Parser parser, int index) {
    const XML_Size tag_line = XML_GetCurrentLineNumber(parser);
    int offset = 0, size = 0;
    const char* buffer = XML_GetInputContext(parser, &offset, &size);
    if (!buffer) return tag_line;
    // The tag is well-formed, so it reads plainly: "<" name, then for each attribute
    // space, its name, "=" (space around it allowed) and its quoted value.
    const std::string_view tag(buffer + offset, static_cast<std::size_t>(size - offset));
    XML_Size line = tag_line;
    std::size_t i = 0;
    auto skip_to = [&](std::size_t end) {
        for (; i < end; ++i)
            if (tag[i] == '\n' || (tag[i] == '\r' && (i + 1 == tag.size() || tag[i + 1] != '\n'))) ++line;
    };
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (int attr = -1; attr < index; ++attr) {
        // Past the element's name or the attribute before, then the space before the next.
        const std::size_t quote = attr < 0 ? 0 : tag.find_first_of("\"'", i);
        const std::size_t close = attr < 0 ? 0 : tag.find(tag[quote], quote + 1);
        if (quote == std::string_view::npos || close == std::string_view::npos) return tag_line;
        skip_to(attr < 0 ? 1 : close + 1);
        while (i < tag.size() && !is_space(tag[i])) ++i;
        std::size_t name = i;
        while (name < tag.size() && is_space(tag[name])) ++name;
        skip_to(name);
    }
    return line;
}

// Two attributes of one element with one namespace and local name under two prefixes.
bool has_duplicate(const std::vector<XmlAttribute>& attrs, std::size_t prefixed) {
    if (prefixed < 2) return false;
    auto key = [](const XmlAttribute& a) { return std::pair(a.name.ns, a.name.local); };
    if (attrs.size() <= 8) {
        for (std::size_t i = 0; i < attrs.size(); ++i)
            for (std::size_t j = i + 1; j < attrs.size(); ++j)
                if (!attrs[i].name.ns.empty() && key(attrs[i]) == key(attrs[j])) return true;
        return false;
    }
    // Sorted, so that a tag of thousands of attributes costs no more than its size.
    std::vector<std::pair<std::string_view, std::string_view>> keys;
    keys.reserve(prefixed);
    for (const auto& a : attrs)
        if (!a.name.ns.empty()) keys.push_back(key(a));
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// The attributes (whose names are in state.names) resolved under the element's
// declarations, which are left out.
XML_Error resolve_attributes(ParseState& state, const char** attrs) {
    auto& resolved = state.attributes;
    resolved.clear();
    std::size_t prefixed = 0;
    for (std::size_t k = 0; k < state.names.size(); ++k) {
        const QName& qname = state.names[k];
        if (is_declaration(qname)) continue;
        XmlName name;
        if (!state.resolve(qname, false, name)) return XML_ERROR_UNBOUND_PREFIX;
        prefixed += qname.colon != std::string_view::npos;
        resolved.push_back({name, attrs[2 * k + 1]});
    }
    return has_duplicate(resolved, prefixed) ? XML_ERROR_DUPLICATE_ATTRIBUTE : XML_ERROR_NONE;
}

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* state = static_cast<ParseState*>(data);
    // Refused before anything grows for the element: the stacks hold the bound.
    if (state->open.size() == kMaxDepth)
        return state->fail_malformed("elements nested more than " + std::to_string(kMaxDepth) + " levels deep");
    // The checks run in the order the namespace-aware parser makes them: the names
    // as it reads the tag, then the declarations, then the prefixes.
    const QName element = read_qname(name, state->name_starts);
    if (!element.qualified) return state->fail_xml(XML_ERROR_INVALID_TOKEN);
    bool declares = false;
    state->names.clear();
    for (int k = 0; attrs[2 * k]; ++k) {
        const QName attr = read_qname(attrs[2 * k], state->name_starts);
        if (!attr.qualified) return state->fail_xml(XML_ERROR_INVALID_TOKEN, line_of_attribute(state->parser, k));
        declares = declares || is_declaration(attr);
        if (!state->push_name(attr)) return state->fail(budget_refusal());
    }
    if (!reserve_charged(state->attributes, state->names.size(), state->attributes_held))
        return state->fail(budget_refusal());
    if (!declares) {
        state->namespaces.open();
    } else if (DeclarationRefusal refusal = state->namespaces.open(attrs)) {
        return refusal.over_budget ? state->fail(budget_refusal())
                                   : state->fail_malformed(std::move(refusal.malformed));
    }
    if (XML_Error error = resolve_attributes(*state, attrs); error != XML_ERROR_NONE) return state->fail_xml(error);
    XmlName resolved;
    if (!state->resolve(element, true, resolved)) return state->fail_xml(XML_ERROR_UNBOUND_PREFIX);
    state->open.push_back({resolved.ns, element.text.size() - resolved.local.size(), element.text.size()});
    if (auto status = state->handler->start(resolved, state->attributes); !status) state->fail(std::move(status));
}

void on_end(void* data, const XML_Char* name) {
    auto* state = static_cast<ParseState*>(data);
    // An empty element's end follows its start even when that failed; the parse ends
    // there, so its declarations are left as they are.
    if (state->failed()) return;
    const ParseState::OpenElement open = state->open.back();
    state->open.pop_back();
    const XmlName element{open.ns, std::string_view(name + open.local_at, open.size - open.local_at)};
    util::Status status = state->handler->end(element);
    state->namespaces.close();
    if (!status) state->fail(std::move(status));
}

void on_text(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    if (state->failed()) return;
    if (auto status = state->handler->text(std::string_view(text, static_cast<std::size_t>(length))); !status)
        state->fail(std::move(status));
}

// A processing instruction's target is a name without a colon.
void on_instruction(void* data, const XML_Char* target, const XML_Char*) {
    auto* state = static_cast<ParseState*>(data);
    if (std::string_view(target).find(':') != std::string_view::npos) state->fail_xml(XML_ERROR_INVALID_TOKEN);
}

void on_doctype(void* data, const XML_Char* name, const XML_Char*, const XML_Char*, int) {
    auto* state = static_cast<ParseState*>(data);
    // A name that is no qualified name is a syntax error to the namespace-aware parser.
    if (!read_qname(name, state->name_starts).qualified) return state->fail_xml(XML_ERROR_SYNTAX);
    state->fail(util::make_error("document type declarations are not accepted"));
}

// The parser's error as it would be in namespace mode, where an entity's name with
// a colon is not a name at all.
XML_Error parser_error(XML_Parser parser) {
    const XML_Error error = XML_GetErrorCode(parser);
    if (error != XML_ERROR_UNDEFINED_ENTITY) return error;
    int offset = 0, size = 0;
    const char* buffer = XML_GetInputContext(parser, &offset, &size);
    if (!buffer) return error;
    const std::string_view reference(buffer + offset, static_cast<std::size_t>(size - offset));
    const std::size_t end = reference.find(';');
    return end != std::string_view::npos && reference.substr(0, end).find(':') != std::string_view::npos
               ? XML_ERROR_INVALID_TOKEN
               : error;
}

// Hands a part's bytes to the parser in time linear in their number. The parser
// scans an unfinished token again from its start each time it is given more, so
// while a token longer than what came with it is pending, the input is held back
// until, with the token, it reaches the bound: the parser then reads the token's
// rest in one piece (or finds it too long), and no byte is scanned more than about
// three times. No piece takes a token past the bound unseen, so a token of the
// bound's length reads and one byte more is refused.
class Feeder {
public:
    Feeder(ParseState& state, std::string_view part) : state_(state), part_(part) {}

    util::Status feed(std::string_view chunk) {
        if (held_.empty() && chunk.size() >= pending_) return hand_over(chunk, false);
        if (!reserve_charged(held_, held_.size() + chunk.size(), held_charge_)) return budget_refusal();
        held_.append(chunk);
        if (pending_ + held_.size() < kMaxPendingMarkup) return {};
        util::Status status = hand_over(held_, false);
        held_.clear();
        return status;
    }

    util::Status finish() { return hand_over(held_, true); }

private:
    util::Status hand_over(std::string_view bytes, bool last) {
        do {
            const std::string_view piece = bytes.substr(0, kMaxPendingMarkup - pending_);
            bytes.remove_prefix(piece.size());
            UTIL_TRY(parse(piece, last && bytes.empty()));
        } while (!bytes.empty());
        return {};
    }

    util::Status parse(std::string_view bytes, bool last) {
        XML_Parser parser = state_.parser;
        fed_ += bytes.size();
        if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), last ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_OK) {
            // Where the parser stopped: the start of the token it holds unfinished.
            const XML_Index stopped = XML_GetCurrentByteIndex(parser);
            pending_ = stopped < 0 ? fed_ : fed_ - static_cast<std::uint64_t>(stopped);
            if (pending_ < kMaxPendingMarkup) return {};
            return util::make_error("malformed XML in " + part_ + ": a tag runs past " +
                                    std::to_string(kMaxPendingMarkup) + " bytes");
        }
        if (!state_.failure.ok()) return std::move(state_.failure);
        if (!state_.malformed.empty()) return malformed(state_.malformed_line, state_.malformed);
        const auto& budget = current_budget();
        if (XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY && budget && budget->exceeded()) return budget_refusal();
        return malformed(XML_GetCurrentLineNumber(parser), XML_ErrorString(parser_error(parser)));
    }

    util::Error malformed(XML_Size line, std::string_view what) const {
        return util::make_error("malformed XML in " + part_ + " at line " + std::to_string(line) + ": " +
                                std::string(what));
    }

    ParseState& state_;
    std::string part_;
    std::uint64_t fed_ = 0;
    std::uint64_t pending_ = 0;  // bytes of the token the parser holds unfinished, under the bound
    std::string held_;           // input not yet handed over
    Charge held_charge_;
};

}  // namespace

util::Status parse_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                            XmlHandler& handler) {
    const std::string name = quote_of_file(part_name(part));  // as the refusals quote it
    const BudgetPart reading(name);
    // The parser's blocks point at the budget they are charged to, which the scope
    // that installed it keeps for longer than this parse.
    const std::shared_ptr<MemoryBudget>& budget = current_budget();
    // Namespaces are resolved here rather than by the parser, which would spell out
    // every name with its namespace in full: most of the work on a large sheet.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
        XML_ParserCreate_MM(nullptr, &kCountedMemory, nullptr), XML_ParserFree);
    if (!parser) return budget && budget->exceeded() ? budget_refusal() : util::make_error("out of memory");
    ParseState state(parser.get(), &handler);
    if (!state.reserve_depth()) return budget_refusal();
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    XML_SetProcessingInstructionHandler(parser.get(), on_instruction);
    Feeder feeder(state, name);
    UTIL_TRY(archive.stream(part, max_bytes, [&](std::string_view chunk) { return feeder.feed(chunk); }));
    return feeder.finish();
}

std::string resolve_part(std::string_view base_dir, std::string_view target) {
    std::vector<std::string> parts;
    auto push_path = [&](std::string_view path) {
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t slash = path.find_first_of("/\\", start);
            std::string_view piece = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
            if (piece == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!piece.empty() && piece != ".") {
                parts.emplace_back(piece);
            }
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
    };
    if (target.empty() || (target.front() != '/' && target.front() != '\\')) push_path(base_dir);
    push_path(target);
    std::string joined;
    for (const auto& piece : parts) {
        if (!joined.empty()) joined += '/';
        joined += piece;
    }
    return joined;
}

}  // namespace lib::spreadsheet::detail
