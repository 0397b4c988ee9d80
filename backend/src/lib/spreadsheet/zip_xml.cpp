#include "lib/spreadsheet/zip_xml.h"

#include "lib/spreadsheet/cells.h"
#include "util/text.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <deque>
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
    std::vector<char> buffer(64 * 1024);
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

// Expat holds an unfinished tag whole and scans it again with every chunk fed, so
// one endless tag costs memory and quadratic time; no workbook needs one this long.
constexpr std::uint64_t kMaxPendingMarkup = 4u << 20;

constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// A name as the parser took it, with its colon found.
struct QName {
    std::string_view text;
    std::size_t colon = std::string_view::npos;
    bool qualified = true;  // at most one colon, with a name on either side
};

// What may start a name past ASCII, as the parser's tables say: asked of it in
// namespace mode once for each character met after a colon. The parser takes no
// character past U+FFFF in a name, so the answers fit one small table.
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

// The namespace declarations in scope, innermost last. Names are looked up through a
// few recent answers first: a document mostly declares its prefixes once, at the root,
// and then uses three or four of them throughout.
class Namespaces {
public:
    Namespaces() { bindings_.push_back({"xml", std::string(kXmlNs)}); }

    // Opens an element without declarations.
    void open() { marks_.push_back(bindings_.size()); }
    // Opens an element with declarations among its attributes, all of whose names are
    // qualified names; an error code when one is not allowed. Every open() is matched
    // by a close() once the element ends.
    XML_Error open(const char** attrs) {
        marks_.push_back(bindings_.size());
        forget_recent();
        for (const char** a = attrs; a[0]; a += 2) {
            const std::string_view name = a[0];
            if (!name.starts_with("xmlns") || (name.size() > 5 && name[5] != ':')) continue;
            const std::string_view prefix = name.size() > 5 ? name.substr(6) : std::string_view();
            const std::string_view uri = a[1];
            if (prefix == "xmlns") return XML_ERROR_RESERVED_PREFIX_XMLNS;
            if ((prefix == "xml") != (uri == kXmlNs))
                return prefix == "xml" ? XML_ERROR_RESERVED_PREFIX_XML : XML_ERROR_RESERVED_NAMESPACE_URI;
            if (uri == kXmlnsNs) return XML_ERROR_RESERVED_NAMESPACE_URI;
            if (uri.empty() && !prefix.empty()) return XML_ERROR_UNDECLARING_PREFIX;
            bindings_.push_back({std::string(prefix), std::string(uri)});
        }
        return XML_ERROR_NONE;
    }

    void close() {
        if (bindings_.size() != marks_.back()) {
            bindings_.resize(marks_.back());
            forget_recent();
        }
        marks_.pop_back();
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
    struct Binding {
        std::string prefix;
        std::string uri;
    };
    const std::string* search(std::string_view prefix) {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->prefix != prefix) continue;
            recent_[next_recent_++ % recent_.size()] = &*it;
            return &it->uri;
        }
        return nullptr;
    }
    // A declaration made or gone may change every answer.
    void forget_recent() {
        recent_.fill(nullptr);
        default_known_ = false;
    }

    // A deque, so that the namespace an open element was resolved to stays where it
    // is while its children declare more.
    std::deque<Binding> bindings_;
    std::vector<std::size_t> marks_;  // bindings_.size() as each open element began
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
    std::uint64_t last_event = 0;  // byte offset of the latest parse event
    Namespaces namespaces;
    NameStarts name_starts;
    std::vector<QName> names;              // the current element's attribute names, reused
    std::vector<XmlAttribute> attributes;  // and the attributes resolved
    // The open elements' names as resolved: an end tag repeats its start tag's name
    // byte for byte, so it is not read again.
    struct OpenElement {
        std::string_view ns;
        std::size_t local_at;
        std::size_t size;
    };
    std::vector<OpenElement> open;
    XML_Error xml_error = XML_ERROR_NONE;  // a name the namespaces refuse, and where
    XML_Size xml_error_line = 0;

    void mark() { last_event = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)); }

    bool failed() const { return !failure.ok() || xml_error != XML_ERROR_NONE; }
    void fail(util::Status status) {
        if (!failed()) failure = std::move(status);
        XML_StopParser(parser, XML_FALSE);
    }
    // A name the namespaces refuse stops the parse as the parser's own errors do, and
    // is told as they are.
    void fail_xml(XML_Error error, XML_Size line = 0) {
        if (!failed()) {
            xml_error = error;
            xml_error_line = line ? line : XML_GetCurrentLineNumber(parser);
        }
        XML_StopParser(parser, XML_FALSE);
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
    state->mark();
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
        state->names.push_back(attr);
    }
    if (!declares) {
        state->namespaces.open();
    } else if (XML_Error error = state->namespaces.open(attrs); error != XML_ERROR_NONE) {
        return state->fail_xml(error);
    }
    if (XML_Error error = resolve_attributes(*state, attrs); error != XML_ERROR_NONE) return state->fail_xml(error);
    XmlName resolved;
    if (!state->resolve(element, true, resolved)) return state->fail_xml(XML_ERROR_UNBOUND_PREFIX);
    state->open.push_back({resolved.ns, element.text.size() - resolved.local.size(), element.text.size()});
    if (auto status = state->handler->start(resolved, state->attributes); !status) state->fail(std::move(status));
}

void on_end(void* data, const XML_Char* name) {
    auto* state = static_cast<ParseState*>(data);
    state->mark();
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
    state->mark();
    if (state->failed()) return;
    if (auto status = state->handler->text(std::string_view(text, static_cast<std::size_t>(length))); !status)
        state->fail(std::move(status));
}

// Comments, processing instructions and the like: only their position matters.
void on_other(void* data, const XML_Char*, int) { static_cast<ParseState*>(data)->mark(); }

// A processing instruction's target is a name without a colon.
void on_instruction(void* data, const XML_Char* target, const XML_Char*) {
    auto* state = static_cast<ParseState*>(data);
    state->mark();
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

}  // namespace

util::Status parse_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                            XmlHandler& handler) {
    // Namespaces are resolved here rather than by the parser, which would spell out
    // every name with its namespace in full: most of the work on a large sheet.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                                    XML_ParserFree);
    if (!parser) return util::make_error("out of memory");
    ParseState state(parser.get(), &handler);
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    XML_SetProcessingInstructionHandler(parser.get(), on_instruction);
    XML_SetDefaultHandlerExpand(parser.get(), on_other);
    const std::string name = quote_of_file(part_name(part));  // as the refusals quote it
    std::uint64_t fed = 0;
    auto feed = [&](std::string_view chunk, bool last) -> util::Status {
        fed += chunk.size();
        if (XML_Parse(parser.get(), chunk.data(), static_cast<int>(chunk.size()), last ? XML_TRUE : XML_FALSE) ==
            XML_STATUS_OK) {
            if (fed - state.last_event <= kMaxPendingMarkup) return {};
            return util::make_error("malformed XML in " + name + ": a tag runs past " +
                                    std::to_string(kMaxPendingMarkup) + " bytes");
        }
        if (!state.failure.ok()) return std::move(state.failure);
        const bool by_names = state.xml_error != XML_ERROR_NONE;
        return util::make_error(
            "malformed XML in " + name + " at line " +
            std::to_string(by_names ? state.xml_error_line : XML_GetCurrentLineNumber(parser.get())) + ": " +
            XML_ErrorString(by_names ? state.xml_error : parser_error(parser.get())));
    };
    UTIL_TRY(archive.stream(part, max_bytes, [&](std::string_view chunk) { return feed(chunk, false); }));
    return feed({}, true);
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
