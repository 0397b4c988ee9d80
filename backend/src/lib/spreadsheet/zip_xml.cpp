#include "lib/spreadsheet/zip_xml.h"

#include "util/text.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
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
    if (index < 0) return util::make_error("part missing from the package: " + entry);
    auto too_large = [&] {
        return util::make_error(entry + " is larger than " + std::to_string(max_bytes) +
                                " bytes unpacked, the most one part of a workbook may hold");
    };
    // The declared size refuses an honest bomb before any inflating, and bounds a
    // part whose headers under-declare it.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return util::make_error("cannot read " + entry + ": " + zip_strerror(archive_.get()));
    const std::uint64_t declared = stat.size;
    if (declared > max_bytes) return too_large();
    zip_file_t* file = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
    if (!file) return util::make_error("cannot read " + entry + ": " + zip_strerror(archive_.get()));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(file, zip_fclose);
    auto mismatch = [&] {
        return util::make_error("damaged package: " + entry + " does not inflate to its declared " +
                                std::to_string(declared) + " bytes");
    };
    std::vector<char> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        // One byte past the declared size is asked for, so that more is seen at once.
        const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), declared - total + 1);
        zip_int64_t got = zip_fread(file, buffer.data(), wanted);
        if (got < 0) return util::make_error("cannot read " + entry + ": " + zip_file_strerror(file));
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

std::string_view local_name(std::string_view name) {
    std::size_t sep = name.rfind(kSep);
    return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

bool is_named(std::string_view name, std::string_view ns, std::string_view local) {
    std::size_t sep = name.rfind(kSep);
    if (sep == std::string_view::npos) return ns.empty() && name == local;
    // The local name first: it is short, and where names differ it mostly differs.
    return name.substr(sep + 1) == local && name.substr(0, sep) == ns;
}

const char* attribute(const char** attrs, std::string_view local, std::string_view ns) {
    for (; attrs && attrs[0]; attrs += 2) {
        std::string_view name = attrs[0];
        if (ns.empty() ? local_name(name) == local : is_named(name, ns, local)) return attrs[1];
    }
    return nullptr;
}

namespace {

// Expat holds an unfinished tag whole and scans it again with every chunk fed, so
// one endless tag costs memory and quadratic time; no workbook needs one this long.
constexpr std::uint64_t kMaxPendingMarkup = 4u << 20;

struct ParseState {
    XML_Parser parser;
    XmlHandler* handler;
    util::Status failure;
    std::uint64_t last_event = 0;  // byte offset of the latest parse event

    void mark() { last_event = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)); }

    void fail(util::Status status) {
        if (failure.ok()) failure = std::move(status);
        XML_StopParser(parser, XML_FALSE);
    }
};

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* state = static_cast<ParseState*>(data);
    state->mark();
    if (auto status = state->handler->start(name, attrs); !status) state->fail(std::move(status));
}

void on_end(void* data, const XML_Char* name) {
    auto* state = static_cast<ParseState*>(data);
    state->mark();
    if (auto status = state->handler->end(name); !status) state->fail(std::move(status));
}

void on_text(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    state->mark();
    if (!state->failure.ok()) return;
    if (auto status = state->handler->text(std::string_view(text, static_cast<std::size_t>(length))); !status)
        state->fail(std::move(status));
}

// Comments, processing instructions and the like: only their position matters.
void on_other(void* data, const XML_Char*, int) { static_cast<ParseState*>(data)->mark(); }

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<ParseState*>(data)->fail(util::make_error("document type declarations are not accepted"));
}

}  // namespace

util::Status parse_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                            XmlHandler& handler) {
    const char separator[2] = {kSep, 0};
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
        XML_ParserCreateNS(nullptr, separator[0]), XML_ParserFree);
    if (!parser) return util::make_error("out of memory");
    ParseState state{parser.get(), &handler, {}};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    XML_SetDefaultHandlerExpand(parser.get(), on_other);
    const std::string name = part_name(part);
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
        return util::make_error("malformed XML in " + name + " at line " +
                                std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                                XML_ErrorString(XML_GetErrorCode(parser.get())));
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
