// Decoding the print selection from the page's JSON, through the command layer.
#include "common/assert_ok.h"
#include "fixture.h"
#include "print/print.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using print::PrintCatalogParams;

// Renders decoded params as one line that can be compared: each of lines, groups, makes and
// vehicles as its JSON array, or "-" when absent. Then come L/F for set flags and l/f for clear
// ones, then the limit or "-". The defaults therefore read "- - - - lf -".
std::string describe(const PrintCatalogParams& p) {
    auto list = [](const std::optional<std::vector<std::string>>& items) {
        return items ? json(*items).dump() : std::string("-");
    };
    return list(p.lines) + " " + list(p.groups) + " " + list(p.makes) + " " + list(p.vehicles) + " " +
           (p.launch_only ? "L" : "l") + (p.favorites_only ? "F" : "f") + " " +
           (p.limit ? std::to_string(*p.limit) : "-");
}

// One accepted input: a label for the trace, the JSON handed to the decoder, and the describe()
// text it must yield.
struct Accepted {
    const char* name;
    json value;
    const char* expected;
};

TEST(PrintParams, AcceptedForms) {
    const Accepted cases[] = {
        {"empty object: every default", json::object(), "- - - - lf -"},
        {"all snake_case fields",
         {{"lines", {"LEVE"}},
          {"groups", json::array()},
          {"makes", {"a", "b"}},
          {"vehicles", nullptr},
          {"launch_only", true},
          {"favorites_only", true},
          {"limit", 5000}},
         R"(["LEVE"] [] ["a","b"] - LF 5000)"},
        {"camelCase flags", {{"launchOnly", true}, {"favoritesOnly", false}}, "- - - - Lf -"},
        {"unknown keys ignored, null limit absent", {{"Lines", 5}, {"limit", nullptr}, {"extra", {1}}}, "- - - - lf -"},
        {"array of seven fields", json::array({{"x"}, nullptr, nullptr, {"UNO"}, false, true, -3}),
         R"(["x"] - - ["UNO"] lF -3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A JSON array goes to the positional decoder, whose seven slots the cases fill as lines,
        // groups, makes, vehicles, launch_only, favorites_only and limit. Anything else goes to
        // the keyed decoder.
        auto decoded = c.value.is_array() ? print::print_catalog_params_from_array(c.value)
                                          : print::print_catalog_params_from_object(c.value);
        ASSERT_OK(decoded);
        EXPECT_EQ(describe(*decoded), c.expected);
    }
}

// One refused input: a label, the value sent as params, and the decoder's reason that must follow
// the command layer's fixed prefix.
struct Refused {
    const char* name;
    json params;
    const char* reason;
};

class PrintParamsCommand : public print_test::PrintTest {};

// Refusals reach the page as the command layer's argument error, before the body runs.
TEST_F(PrintParamsCommand, RefusedFormsNameTheKeyAndCommand) {
    // A duplicate flag is reported under its snake_case name whichever spelling came first. The
    // too-large limit is 2^63, one past the largest i64. A six-slot array is one short of the
    // seven fields, and an eight-slot one has one too many.
    const Refused cases[] = {
        {"both spellings of a flag", {{"launch_only", true}, {"launchOnly", true}}, "duplicate field `launch_only`"},
        {"both spellings of favorites",
         {{"favoritesOnly", false}, {"favorites_only", false}},
         "duplicate field `favorites_only`"},
        {"null flag", {{"launchOnly", nullptr}}, "invalid type: null, expected a boolean"},
        {"text flag", {{"favorites_only", "true"}}, "invalid type: string \"true\", expected a boolean"},
        {"list of non-texts", {{"makes", {"FIAT", 3}}}, "invalid type: integer `3`, expected a string"},
        {"list as text", {{"groups", "FREIOS"}}, "invalid type: string \"FREIOS\", expected a sequence"},
        {"fractional limit", {{"limit", 2.5}}, "invalid type: floating point `2.5`, expected i64"},
        {"limit beyond i64",
         {{"limit", 9223372036854775808ull}},
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"short array", json::array({nullptr, nullptr, nullptr, nullptr, false, false}),
         "invalid length 6, expected struct PrintCatalogParams with 7 elements"},
        {"long array", json::array({nullptr, nullptr, nullptr, nullptr, false, false, nullptr, 1}),
         "invalid length 8, expected fewer elements in array"},
        {"null flag in array", json::array({nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr}),
         "invalid type: null, expected a boolean"},
        {"text params", "x", "invalid type: string \"x\", expected struct PrintCatalogParams"},
        {"null params", nullptr, "invalid type: null, expected struct PrintCatalogParams"},
    };
    // Both commands decode params the same way, so every refusal is checked against each. A valid
    // path is supplied so that params is the only fault.
    for (const char* command : {"get_print_catalog_cmd", "export_print_excel_cmd"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.name);
            auto reply = call(command, {{"params", c.params}, {"path", (out / "x.xlsx").string()}});
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.error_text(),
                      std::string("invalid args `params` for command `") + command + "`: " + c.reason);
        }
    }
    // No catalog database and no workbook exist afterwards, which holds only if every call stopped
    // at argument decoding.
    EXPECT_FALSE(std::filesystem::exists(paths.db_path));  // no body ran
    EXPECT_FALSE(std::filesystem::exists(out / "x.xlsx"));
}

// With no params key at all, the missing-key text is itself wrapped in the params prefix.
TEST_F(PrintParamsCommand, MissingKeysAreRefused) {
    EXPECT_EQ(call("get_print_catalog_cmd", json::object()).error_text(),
              "invalid args `params` for command `get_print_catalog_cmd`: command get_print_catalog_cmd missing "
              "required key params");
    // Here params is valid but path is absent; only the key's part of the message is checked.
    auto reply = call("export_print_excel_cmd", {{"params", json::object()}});
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error_text().find("missing required key path"), std::string::npos) << reply.error_text();
}

}  // namespace
