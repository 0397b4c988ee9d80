#include "lib/url.h"

#include "common/assert_ok.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using lib::url::parse;
using lib::url::Url;

nlohmann::json load_url_cases() {
    std::ifstream file(std::string(TEST_DATA_DIR) + "/url/urltestdata.json", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str());
}

std::string host_with_port(const Url& url) {
    return url.port() ? url.host() + ":" + std::to_string(*url.port()) : url.host();
}

TEST(UrlStandardData, EveryCaseParsesAsExpected) {
    auto cases = load_url_cases();
    ASSERT_TRUE(cases.is_array());
    int checked = 0;
    for (const auto& c : cases) {
        if (!c.is_object()) continue;
        const std::string input = c.at("input").get<std::string>();
        const std::string base_text = c.at("base").is_null() ? std::string() : c.at("base").get<std::string>();
        SCOPED_TRACE("input <" + input + "> base <" + base_text + ">");
        ++checked;

        std::optional<Url> base;
        if (!c.at("base").is_null()) {
            auto parsed_base = parse(base_text);
            ASSERT_OK(parsed_base);
            base = parsed_base.value();
        }
        auto url = parse(input, base ? &*base : nullptr);
        if (c.value("failure", false)) {
            EXPECT_FALSE(url.ok()) << "parsed as " << url->href();
            // Inputs that fail only for want of a base resolve against one of their own scheme
            // ("any-base": even against an opaque one).
            if (c.contains("relativeTo")) {
                const std::string scheme = input.rfind("http:", 0) == 0 ? "http" : "https";
                std::vector<std::string> bases = {scheme + "://example.test/dir/page"};
                if (c.at("relativeTo") == "any-base") bases.push_back("sc:opaque");
                for (const auto& other : bases) {
                    auto other_base = parse(other);
                    ASSERT_OK(other_base);
                    auto again = parse(input, &other_base.value());
                    EXPECT_OK(again) << "against " << other;
                }
            }
            continue;
        }
        ASSERT_OK(url);
        EXPECT_EQ(url->href(), c.at("href").get<std::string>());
        EXPECT_EQ(url->scheme() + ":", c.at("protocol").get<std::string>());
        EXPECT_EQ(url->username(), c.at("username").get<std::string>());
        EXPECT_EQ(url->password(), c.at("password").get<std::string>());
        EXPECT_EQ(url->host(), c.at("hostname").get<std::string>());
        EXPECT_EQ(host_with_port(*url), c.at("host").get<std::string>());
        EXPECT_EQ(url->port() ? std::to_string(*url->port()) : "", c.at("port").get<std::string>());
        EXPECT_EQ(url->pathname(), c.at("pathname").get<std::string>());
        EXPECT_EQ(url->search(), c.at("search").get<std::string>());
        EXPECT_EQ(url->hash(), c.at("hash").get<std::string>());
        if (c.contains("origin")) {
            EXPECT_EQ(url->origin(), c.at("origin").get<std::string>());
        }
        // The serialisation parses back to itself.
        auto reparsed = parse(url->href());
        ASSERT_OK(reparsed);
        EXPECT_EQ(reparsed->href(), url->href());
    }
    EXPECT_GT(checked, 800);
}

TEST(Url, ResolvesManifestFileNamesAgainstBase) {
    struct Case {
        const char* base;
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"https://cdn.example.test/images/", "a/b.png", "https://cdn.example.test/images/a/b.png"},
        {"https://cdn.example.test/images", "b.png", "https://cdn.example.test/b.png"},
        {"https://cdn.example.test/images/", "sub\\c d.png", "https://cdn.example.test/images/sub/c%20d.png"},
        {"https://cdn.example.test/images/", "../x.jpg?v=1#f", "https://cdn.example.test/x.jpg?v=1#f"},
        {"https://cdn.example.test/images/", "%C3%A7.png", "https://cdn.example.test/images/%C3%A7.png"},
        {"https://cdn.example.test/images/", "\xC3\xA7.png", "https://cdn.example.test/images/%C3%A7.png"},
        {"https://cdn.example.test/images/", "//other.test/p.png", "https://other.test/p.png"},
    };
    for (const auto& c : cases) {
        auto base = parse(c.base);
        ASSERT_OK(base) << c.base;
        auto url = parse(c.file, &base.value());
        ASSERT_OK(url) << c.file;
        EXPECT_EQ(url->href(), c.expected) << c.base << " + " << c.file;
    }
}

TEST(Url, ErrorsAndRelativeWithoutBase) {
    EXPECT_EQ(parse("images/a.png").error(), "relative URL without a base");
    EXPECT_EQ(parse("http://host:99999/").error(), "invalid port number");
    EXPECT_FALSE(parse("http://exa mple.test/").ok());
    EXPECT_FALSE(parse("http://[::1/").ok());
    EXPECT_FALSE(parse("https://").ok());
}

TEST(Url, RedactedDropsCredentialsOnly) {
    auto url = parse("https://user:secret@host.test:8443/p?q#f");
    ASSERT_OK(url);
    EXPECT_EQ(url->href(), "https://user:secret@host.test:8443/p?q#f");
    EXPECT_EQ(url->redacted(), "https://host.test:8443/p?q#f");
    auto plain = parse("http://host.test/");
    ASSERT_OK(plain);
    EXPECT_EQ(plain->redacted(), plain->href());
}

TEST(Url, InternationalHostsGoToPunycode) {
    auto url = parse(
        "https://b\xC3\xBC"
        "cher.example/x");
    ASSERT_OK(url);
    EXPECT_EQ(url->host(), "xn--bcher-kva.example");
    EXPECT_EQ(url->href(), "https://xn--bcher-kva.example/x");
}

}  // namespace
