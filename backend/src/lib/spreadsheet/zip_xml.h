// Bounded reading of workbook containers: parts of a ZIP package, streamed
// through an XML parser with names resolved by namespace, or read whole, never past the limits.
#pragma once

#include "lib/spreadsheet/spreadsheet.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct zip;

namespace lib::spreadsheet::detail {

class ZipArchive {
public:
    static util::Result<ZipArchive> open(const std::filesystem::path& path);

    // Part names compare without letter case and with "\" taken as "/", as some
    // writers separate folders so; a leading "/" is ignored.
    bool has(std::string_view name) const;
    // Feeds the decompressed bytes of a part in chunks; more than max_bytes is an error.
    // The chunk buffer is charged to the installed budget.
    util::Status stream(std::string_view name, std::uint64_t max_bytes,
                        const std::function<util::Status(std::string_view chunk)>& sink) const;
    util::Result<std::string> read(std::string_view name, std::uint64_t max_bytes) const;

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    // The entry index of a part name, or -1.
    std::int64_t locate(std::string_view name) const;

    std::unique_ptr<zip, Closer> archive_;
    // Entry indexes by folded name (the first entry of a name wins).
    std::map<std::string, std::uint64_t> entries_;
};

// A name as the document means it: the namespace its prefix (or the default
// namespace) is bound to, empty for none, and the local part. Both views last for
// the one handler call.
struct XmlName {
    std::string_view ns;
    std::string_view local;

    bool is(std::string_view in_ns, std::string_view name) const { return local == name && ns == in_ns; }
};
struct XmlAttribute {
    XmlName name;
    const char* value;
};
// An element's attributes, namespace declarations left out.
using XmlAttributes = std::span<const XmlAttribute>;
// The value of an attribute by local name and namespace, or by local name alone in
// any namespace when ns is empty; null when absent.
const char* attribute(XmlAttributes attrs, std::string_view local, std::string_view ns = {});

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual util::Status start(const XmlName& name, XmlAttributes attrs) = 0;
    virtual util::Status end(const XmlName& name) = 0;
    virtual util::Status text(std::string_view) { return {}; }
};

// Parses one XML part of the archive through the handler, names resolved through
// the namespace declarations in scope and refused as the namespaces recommendation
// says (an unbound prefix, a reserved prefix or namespace rebound, a name of two
// colons, one attribute given twice under two prefixes). Document type
// declarations are refused (no entity expansion), and so are elements nested too
// deep, a namespace name or the declarations in scope too long, and a tag that runs
// on too long; the first handler error stops the parse and is returned. What the
// parser and this layer hold is charged to the budget installed on the thread, and
// the budget's refusal, naming the part, is returned when it cannot hold more.
util::Status parse_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                            XmlHandler& handler);

// "xl/worksheets/../sharedStrings.xml" -> "xl/sharedStrings.xml"; a target
// starting with "/" is taken from the package root; "\" separates like "/".
std::string resolve_part(std::string_view base_dir, std::string_view target);

}  // namespace lib::spreadsheet::detail
