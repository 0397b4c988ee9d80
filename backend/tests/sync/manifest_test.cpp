#include "sync/manifest.h"

#include "common/assert_ok.h"
#include "common/user_locale.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using catalog_sync::parse_catalog_manifest;
using catalog_sync::write_catalog_manifest;

TEST(ManifestReader, ReadsObjectsArraysNullsAndUnknownKeys) {
    auto m = parse_catalog_manifest(R"( {"generated":"2024-01-01","db":{"version":-1,"url":"u","x":[1,{"y":null}]},
        "images":{"base_url":"b/","files":[{"file":"a.jpg","sha256":"AB"},{"file":"c.png","sha256":null},["d.png",null]]}} )"
                                    "\r\n\t");
    ASSERT_OK(m);
    EXPECT_EQ(m->db.version, -1);
    EXPECT_EQ(m->db.url, "u");
    EXPECT_FALSE(m->db.sha256);
    ASSERT_TRUE(m->images);
    EXPECT_EQ(m->images->base_url, "b/");
    ASSERT_EQ(m->images->files.size(), 3u);
    EXPECT_EQ(m->images->files[0].sha256, "AB");
    EXPECT_FALSE(m->images->files[1].sha256);
    EXPECT_EQ(m->images->files[2].file, "d.png");

    auto arrays = parse_catalog_manifest(R"([[3,"u\u00e7\"",null],null])");
    ASSERT_OK(arrays);
    EXPECT_EQ(arrays->db.version, 3);
    EXPECT_EQ(arrays->db.url, "u\xC3\xA7\"");
    EXPECT_FALSE(arrays->images);

    for (const char* text : {R"({"db":{"version":1,"url":"u"}})", R"({"db":{"version":1,"url":"u"},"images":null})"}) {
        auto none = parse_catalog_manifest(text);
        ASSERT_OK(none);
        EXPECT_FALSE(none->images);
    }
}

struct ErrorCase {
    const char* text;
    const char* error;
};

class ManifestReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ManifestReaderErrors, ExactText) {
    auto m = parse_catalog_manifest(GetParam().text);
    ASSERT_FALSE(m) << GetParam().text;
    EXPECT_EQ(m.error(), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestReaderErrors,
    ::testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"\xEF\xBB\xBF{\"db\":[1,\"u\",null]}", "expected value at line 1 column 1"},
        ErrorCase{R"({"DB":{"version":1,"url":"u"}})", "missing field `db` at line 1 column 30"},
        ErrorCase{R"({"db":{"version":1}})", "missing field `url` at line 1 column 19"},
        ErrorCase{R"({"db":{"version":"3","url":"u"}})",
                  "invalid type: string \"3\", expected i64 at line 1 column 20"},
        ErrorCase{R"({"db":{"version":3.0,"url":"u"}})",
                  "invalid type: floating point `3.0`, expected i64 at line 1 column 20"},
        ErrorCase{R"({"db":{"version":3e0,"url":"u"}})",
                  "invalid type: floating point `3.0`, expected i64 at line 1 column 20"},
        ErrorCase{R"({"db":{"version":9223372036854775808,"url":"u"}})",
                  "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36"},
        ErrorCase{R"({"db":{"version":1,"url":"a","url":"b"}})", "duplicate field `url` at line 1 column 34"},
        ErrorCase{R"({"db":[1,"u"]})",
                  "invalid length 2, expected struct ManifestDb with 3 elements at line 1 column 13"},
        ErrorCase{R"({"db":[1,"u",null,4]})", "trailing characters at line 1 column 19"},
        ErrorCase{R"({"db":[1,"u",null]} {})", "trailing characters at line 1 column 21"},
        ErrorCase{R"([])", "invalid length 0, expected struct CatalogManifest with 2 elements at line 1 column 2"},
        ErrorCase{R"({"db":[1,"u",null],"images":[""]})",
                  "invalid length 1, expected struct ManifestImages with 2 elements at line 1 column 32"},
        ErrorCase{R"({"db":[1,"u",null],"images":{"base_url":"","files":[[]]}})",
                  "invalid length 0, expected struct ManifestImageItem with 2 elements at line 1 column 54"},
        ErrorCase{"5", "invalid type: integer `5`, expected struct CatalogManifest at line 1 column 1"},
        ErrorCase{R"({"db":null})", "invalid type: null, expected struct ManifestDb at line 1 column 10"},
        ErrorCase{R"({"db":"x"})", "invalid type: string \"x\", expected struct ManifestDb at line 1 column 9"},
        ErrorCase{R"({"db":[1,"u",null],"images":true})",
                  "invalid type: boolean `true`, expected struct ManifestImages at line 1 column 32"},
        ErrorCase{R"({"db":[1,"u",null],"images":{"base_url":"","files":{}}})",
                  "invalid type: map, expected a sequence at line 1 column 51"},
        ErrorCase{R"({"db":[1,5,null]})", "invalid type: integer `5`, expected a string at line 1 column 10"},
        ErrorCase{"{\"db\":[1,\n\"u\",\n  null", "EOF while parsing a list at line 3 column 6"},
        ErrorCase{R"({"db")", "EOF while parsing an object at line 1 column 5"},
        ErrorCase{R"({"db" [)", "expected `:` at line 1 column 7"},
        ErrorCase{R"({"db":[1,"u",null] "x")", "expected `,` or `}` at line 1 column 20"},
        ErrorCase{R"({"db":[1 "u"]})", "expected `,` or `]` at line 1 column 10"},
        ErrorCase{R"({"db":[1,"u",null],})", "trailing comma at line 1 column 20"},
        ErrorCase{R"({"db":[1,"u",null],"x":[1,]})", "trailing comma at line 1 column 27"},
        ErrorCase{R"({5:1})", "key must be a string at line 1 column 2"},
        ErrorCase{R"({"db":[01,"u",null]})", "invalid number at line 1 column 9"},
        ErrorCase{R"({"x":1e999,"db":[1,"u",null]})", "number out of range at line 1 column 10"},
        ErrorCase{"{\"db\":[1,\"a\tb\",null]}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
        ErrorCase{R"({"db":[1,"a\qb",null]})", "invalid escape at line 1 column 13"},
        ErrorCase{R"({"db":[1,"u",nul]})", "expected ident at line 1 column 17"},
        ErrorCase{"{\"db\":[1,\"u", "EOF while parsing a string at line 1 column 11"}));

TEST(ManifestReader, RecursionLimitCountsSkippedValues) {
    auto nested = [](int levels) {
        std::string inner(static_cast<std::size_t>(levels - 1), '[');
        inner += std::string(static_cast<std::size_t>(levels - 1), ']');
        return R"({"db":[1,"u",null],"x":)" + inner + "}";
    };
    EXPECT_TRUE(parse_catalog_manifest(nested(127))) << parse_catalog_manifest(nested(127)).error();
    auto deep = parse_catalog_manifest(nested(128));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 150");
    // Far deeper text is refused at the same place, before any deeper reading.
    auto far = parse_catalog_manifest(nested(100000));
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error(), "recursion limit exceeded at line 1 column 150");
}

// Numbers read and reported alike in the C locale and under the users' own, whose
// decimal separator is a comma; too small values are zero, too large ones refused.
TEST(ManifestReader, NumbersReadTheSameUnderTheUsersLocale) {
    const std::string tiny = "0." + std::string(309, '0') + "1";
    const std::pair<std::string, std::string> cases[] = {
        {"3.5", "invalid type: floating point `3.5`, expected i64 at line 1 column 20"},
        {"-2.25e1", "invalid type: floating point `-22.5`, expected i64 at line 1 column 24"},
        {"1.5e400", "number out of range at line 1 column 24"},
        {"-1e309", "number out of range at line 1 column 23"},
        {"1e-400", "invalid type: floating point `0.0`, expected i64 at line 1 column 23"},
        {"-1e-400", "invalid type: floating point `-0.0`, expected i64 at line 1 column 24"},
        {"1e-310", "invalid type: floating point `" + tiny + "`, expected i64 at line 1 column 23"},
    };
    for (const char* locale : {"C", test_support::kUserLocale}) {
        test_support::ScopedLocale scoped(locale);
        if (!scoped.active()) GTEST_SKIP() << "the locale " << locale << " is not installed (Debian: locales-all)";
        for (const auto& [number, error] : cases) {
            auto m = parse_catalog_manifest(R"({"db":{"version":)" + number + R"(,"url":"u"}})");
            ASSERT_FALSE(m) << number;
            EXPECT_EQ(m.error(), error) << locale << ": " << number;
        }
    }
}

TEST(ManifestWriter, WritesEveryFieldInOrderWithoutFinalNewline) {
    auto m = parse_catalog_manifest(
        R"({"images":{"files":[{"sha256":"h","file":"a/b\"c.jpg","extra":1}],"base_url":"https://x/"},"db":{"url":"u","version":7}})");
    ASSERT_OK(m);
    EXPECT_EQ(write_catalog_manifest(*m), R"({
  "db": {
    "version": 7,
    "url": "u",
    "sha256": null
  },
  "images": {
    "base_url": "https://x/",
    "files": [
      {
        "file": "a/b\"c.jpg",
        "sha256": "h"
      }
    ]
  }
})");
    m->images->files.clear();
    m->db.sha256 = "ç";
    auto text = write_catalog_manifest(*m);
    EXPECT_NE(text.find("\"files\": []"), std::string::npos);
    EXPECT_NE(text.find("\"sha256\": \"\xC3\xA7\""), std::string::npos);
    m->images.reset();
    EXPECT_NE(write_catalog_manifest(*m).find("\"images\": null\n}"), std::string::npos);
    auto round = parse_catalog_manifest(write_catalog_manifest(*m));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->db.sha256, "ç");
}

}  // namespace
