#include "lib/spreadsheet/zip_xml.h"

#include "common/assert_ok.h"
#include "lib/spreadsheet/dense_rows.h"
#include "lib/spreadsheet/spreadsheet.h"
#include "lib/spreadsheet/zip_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ss = lib::spreadsheet;
namespace detail = lib::spreadsheet::detail;

// Every event as one line: "<ns|local a-ns|a-local=value ...", ">ns|local", "'text".
class Recorder : public detail::XmlHandler {
public:
    std::vector<std::string> events;

    util::Status start(const detail::XmlName& name, detail::XmlAttributes attrs) override {
        std::string line = "<" + spelled(name);
        for (const auto& attr : attrs) line += " " + spelled(attr.name) + "=" + attr.value;
        events.push_back(line);
        return {};
    }
    util::Status end(const detail::XmlName& name) override {
        events.push_back(">" + spelled(name));
        return {};
    }
    util::Status text(std::string_view chunk) override {
        events.push_back("'" + std::string(chunk));
        return {};
    }

private:
    static std::string spelled(const detail::XmlName& name) {
        return std::string(name.ns) + "|" + std::string(name.local);
    }
};

class XmlNames : public ::testing::Test {
protected:
    // Parses `xml` as a part of a package; the recorded events, or the refusal.
    util::Status parse(const std::string& xml, Recorder& recorder) {
        const fs::path path = temp.path() / "part.zip";
        sheet_test::write_zip(path, {{"part.xml", xml}});
        auto archive = detail::ZipArchive::open(path);
        if (!archive) return std::move(archive).take_error();
        return detail::parse_xml_part(*archive, "part.xml", 1 << 20, recorder);
    }

    test_support::TempDir temp{"xml-names-"};
};

// Any prefix the document declares stands for its namespace, within the element
// that declares it; the default namespace is the elements', never the attributes'.
TEST_F(XmlNames, NamesResolveThroughTheDeclarationsInScope) {
    Recorder recorder;
    ASSERT_OK(parse(R"(<r xmlns="urn:d" xmlns:q="urn:a" a="1" q:b="2" xml:lang="pt">)"
                    R"(<q:x xmlns:q="urn:b" q:c="3"><y xmlns=""/></q:x><q:x/>)"
                    R"(<Z:x xmlns:Z="urn:a">t</Z:x></r>)",
                    recorder));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"<urn:d|r |a=1 urn:a|b=2 http://www.w3.org/XML/1998/namespace|lang=pt",
                                        "<urn:b|x urn:b|c=3", "<|y", ">|y", ">urn:b|x", "<urn:a|x", ">urn:a|x",
                                        "<urn:a|x", "'t", ">urn:a|x", ">urn:d|r"}));
}

// What breaks the namespaces is refused as malformed XML, with the line it is on.
TEST_F(XmlNames, NamesOutsideTheNamespacesAreRefused) {
    struct Case {
        const char* xml;
        const char* error;
    };
    const Case cases[] = {
        {"<r>\n<p:x/></r>", "at line 2: unbound prefix"},
        {"<r>\n<x\n p:a=\"1\"/></r>", "at line 2: unbound prefix"},
        {R"(<r xmlns:a="u" xmlns:b="u"><x a:k="1" b:k="2"/></r>)", "at line 1: duplicate attribute"},
        {R"(<r xmlns:a="u"><x a:k="1" k="2"/><a:b:c/></r>)", "at line 1: not well-formed (invalid token)"},
        {"<r xmlns:a=\"u\">\n<x b = \n \"v\n w\" c=\"1\"\n a:1=\"2\"/></r>",
         "at line 5: not well-formed (invalid token)"},
        // A letter past ASCII starts a local part, a middle dot does not.
        {"<r xmlns:a=\"u\"><a:ção/>\n<a:\u00b7/></r>", "at line 2: not well-formed (invalid token)"},
        {R"(<r xmlns:a="u"><x xmlns:a=""/></r>)", "at line 1: must not undeclare prefix"},
        {R"(<r xmlns:xml="urn:x"/>)",
         "at line 1: reserved prefix (xml) must not be undeclared or bound to another namespace name"},
        {R"(<r xmlns:xmlns="urn:x"/>)", "at line 1: reserved prefix (xmlns) must not be declared or undeclared"},
        {R"(<r xmlns:a="http://www.w3.org/2000/xmlns/"/>)",
         "at line 1: prefix must not be bound to one of the reserved namespace names"},
        {"<r>\n<?a:b c?></r>", "at line 2: not well-formed (invalid token)"},
        {"<r>\nab &a:b; c</r>", "at line 2: not well-formed (invalid token)"},
        {"<r>&ab;</r>", "at line 1: undefined entity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        Recorder recorder;
        auto status = parse(c.xml, recorder);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), std::string("malformed XML in part.xml ") + c.error);
    }
}

// The OpenDocument reader goes by namespaces: other prefixes read alike, and an
// element of another namespace is not a cell whatever its prefix.
TEST_F(XmlNames, OdsCellsAreFoundByNamespaceNotPrefix) {
    const std::string content =
        R"(<o:document-content xmlns:o="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:x="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
        R"(<o:body><o:spreadsheet><t:table xmlns:t="urn:oasis:names:tc:opendocument:xmlns:table:1.0" t:name="a">)"
        R"(<table-row xmlns="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><table-cell o:value-type="float" o:value="2"><x:p>2,0</x:p></table-cell>)"
        R"(<table-cell number-columns-repeated="3"><x:p>ignored repeat</x:p></table-cell>)"
        R"(<table:table-cell xmlns:table="urn:other"><x:p>not a cell</x:p></table:table-cell>)"
        R"(<t:table-cell t:number-columns-repeated="2"><x:p>b<x:s x:c="2"/>c</x:p></t:table-cell></table-row>)"
        R"(</t:table></o:spreadsheet></o:body></o:document-content>)";
    sheet_test::write_zip(temp.path() / "prefixes.ods", {{"content.xml", content}});
    auto workbook = ss::open_workbook(temp.path() / "prefixes.ods");
    ASSERT_OK(workbook);
    EXPECT_EQ((*workbook)->sheet_names(), std::vector<std::string>{"a"});
    auto range = (*workbook)->read_sheet(0);
    ASSERT_OK(range);
    // The unprefixed repeat attribute is in no namespace, so that cell is one cell.
    EXPECT_EQ(sheet_test::dense(*range), (sheet_test::Rows{{"2", "ignored repeat", "b  c", "b  c"}}));
}

}  // namespace
