#include "lib/spreadsheet/zip_xml.h"

#include "common/assert_ok.h"
#include "lib/spreadsheet/budget.h"
#include "lib/spreadsheet/dense_rows.h"
#include "lib/spreadsheet/spreadsheet.h"
#include "lib/spreadsheet/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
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
    // Parses `xml` as a part of a package; the recorded events, or the refusal. A
    // budget given is installed for the parse alone.
    util::Status parse(const std::string& xml, Recorder& recorder, std::uint64_t max_bytes = 1 << 20,
                       std::shared_ptr<detail::MemoryBudget> budget = nullptr) {
        const fs::path path = temp.path() / "part.zip";
        sheet_test::write_zip(path, {{"part.xml", xml}});
        auto archive = detail::ZipArchive::open(path);
        if (!archive) return std::move(archive).take_error();
        const detail::BudgetScope scope(std::move(budget));
        return detail::parse_xml_part(*archive, "part.xml", max_bytes, recorder);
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

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Nesting and namespace declarations are bounded, at the element that passes the
// bound; what stays within it reads, and declarations go out of scope with their
// element.
TEST_F(XmlNames, NestingAndDeclarationsAreBounded) {
    const std::string uri_1024 = "urn:" + std::string(1020, 'u');
    // Four declarations of 1,010 bytes as written each: 130 elements of them are
    // past the bound in scope, 129 are not.
    std::string four;
    for (int p = 0; p < 4; ++p) four += " xmlns:p" + std::to_string(p) + "=\"" + std::string(1000, 'n') + "\"";
    struct Case {
        const char* name;
        std::string xml;
        const char* error;  // after "malformed XML in part.xml "; null: accepted
    };
    const Case cases[] = {
        {"256 deep", repeated("<a>", 256) + repeated("</a>", 256), nullptr},
        {"257 deep", "<r>" + repeated("<a>", 255) + "\n<a/>" + repeated("</a>", 255) + "</r>",
         "at line 2: elements nested more than 256 levels deep"},
        {"a name of 1024 bytes", "<r xmlns:p=\"" + uri_1024 + "\" xmlns=\"" + uri_1024 + "\"><p:x/></r>", nullptr},
        {"a prefix's name of 1025", "<r>\n<x xmlns:p=\"" + uri_1024 + "u\"/></r>",
         "at line 2: a namespace name of more than 1024 bytes"},
        {"a default name of 1025", "<r>\n\n<x xmlns=\"" + uri_1024 + "u\"/></r>",
         "at line 3: a namespace name of more than 1024 bytes"},
        {"129 deep of four", repeated("<a" + four + ">", 129) + repeated("</a>", 129), nullptr},
        {"130 siblings of four", "<r>" + repeated("<a" + four + "/>", 130) + "</r>", nullptr},
        {"130 deep of four", repeated("<a" + four + ">", 129) + "\n<b" + four + "/>" + repeated("</a>", 129),
         "at line 2: namespace declarations in scope of more than 524288 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto status = parse(c.xml, recorder);
        if (!c.error) {
            EXPECT_OK(status);
            continue;
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), std::string("malformed XML in part.xml ") + c.error);
    }
}

// A prefix is looked up by name among thousands declared, the innermost binding of
// it first, and the one it hid comes back when its element ends.
TEST_F(XmlNames, ManyPrefixesResolveToTheirInnermostBinding) {
    std::string root = "<r";
    for (int p = 0; p < 4000; ++p) root += " xmlns:p" + std::to_string(p) + "=\"urn:" + std::to_string(p) + "\"";
    Recorder recorder;
    ASSERT_OK(parse(root + R"(><p0:x p3999:a="1"/><p2345:x/>)"
                           R"(<p7:y xmlns:p7="urn:in" xmlns:p8="urn:p8"><p7:z p8:b="2"/><p3999:z/></p7:y>)"
                           R"(<p7:z p8:c="3"/></r>)",
                    recorder));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"<|r", "<urn:0|x urn:3999|a=1", ">urn:0|x", "<urn:2345|x", ">urn:2345|x",
                                        "<urn:in|y", "<urn:in|z urn:p8|b=2", ">urn:in|z", "<urn:3999|z", ">urn:3999|z",
                                        ">urn:in|y", "<urn:7|z urn:8|c=3", ">urn:7|z", ">|r"}));
}

// Tags up to the bound on one unfinished token read whole, however they fall across
// the chunks the part is read in, with the lines after them told right; a token one
// byte past the bound is refused, and text, which is no token, never is.
TEST_F(XmlNames, LongTagsReadWholeUpToTheBound) {
    constexpr std::size_t kBound = 1u << 20;
    const std::string value(kBound - 9, 'v');
    const std::string tag = "<x a=\"" + value + "\"/>";  // the bound's length
    ASSERT_EQ(tag.size(), kBound);
    struct Case {
        const char* name;
        std::string xml;
        const char* error;  // after "malformed XML in part.xml"; null: accepted
    };
    const Case cases[] = {
        {"three tags of the bound", "<r>" + tag + "\n" + tag + "\n" + tag + "\n<y/></r>", nullptr},
        {"a fault after them", "<r>" + tag + "\n" + tag + "\n" + tag + "\n<p:y/></r>", " at line 4: unbound prefix"},
        {"text past the bound", "<r><t>" + std::string(3 * kBound, 't') + "</t></r>", nullptr},
        {"a tag past the bound", "<r><x a=\"" + value + "v\"/></r>", ": a tag runs past 1048576 bytes"},
        {"a comment past the bound", "<r><!--" + std::string(kBound, 'c') + "--></r>",
         ": a tag runs past 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto status = parse(c.xml, recorder, 16u << 20);
        if (c.error) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error(), std::string("malformed XML in part.xml") + c.error);
            continue;
        }
        ASSERT_OK(status);
        const bool tags = c.xml.find("<x ") != std::string::npos;
        EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "<|x |a=" + value), tags ? 3 : 0);
    }
}

// What the parser itself holds is charged to the budget installed on the thread and
// given back when the parse ends: a budget that holds a small part refuses a part
// whose first chunk the parser's buffer cannot take, with the budget's text.
TEST_F(XmlNames, TheParsersOwnMemoryIsChargedToTheBudget) {
    auto roomy = std::make_shared<detail::MemoryBudget>(1u << 30);
    Recorder small;
    ASSERT_OK(parse("<r/>", small, 1 << 20, roomy));
    EXPECT_GT(roomy->peak(), 64u << 10);  // the chunk buffer and the parser's tables
    EXPECT_EQ(roomy->held(), 0u);

    auto tight = std::make_shared<detail::MemoryBudget>(roomy->peak() + 4096);
    Recorder larger;
    auto status = parse("<r>" + std::string(50'000, 't') + "</r>", larger, 1 << 20, tight);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "workbook too large: reading part.xml needs more than " + std::to_string(tight->limit()) +
                                  " bytes of memory");
    EXPECT_TRUE(larger.events.empty());
    EXPECT_EQ(tight->held(), 0u);

    // A budget too small for the parser itself.
    auto tiny = std::make_shared<detail::MemoryBudget>(1024);
    EXPECT_EQ(parse("<r/>", small, 1 << 20, tiny).error(),
              "workbook too large: reading part.xml needs more than 1024 bytes of memory");
    EXPECT_EQ(tiny->held(), 0u);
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
