// The strict JSON reader: any document checked and dropped, then read as a small
// record (an i64, an optional array of strings or nulls, an optional nested record).
#include "fuzz_target.h"
#include "lib/strict_json.h"

#include <array>

namespace {

using lib::strict_json::Field;
using lib::strict_json::Reader;

constexpr std::array<Field, 3> kFields = {Field{"id"}, Field{"names", false}, Field{"inner", false}};

util::Status read_record(Reader& reader) {
    return reader.read_record("Record", kFields, [](std::size_t index, Reader& field) -> util::Status {
        switch (index) {
            case 0: {
                auto id = field.read_i64();
                if (!id) return std::move(id).take_error();
                return {};
            }
            case 1:
                return field.read_array([](Reader& element) -> util::Status {
                    auto null = element.read_null();
                    if (!null) return std::move(null).take_error();
                    if (*null) return {};
                    auto text = element.read_string();
                    if (!text) return std::move(text).take_error();
                    (void)lib::strict_json::describe_string(*text);
                    return {};
                });
            default: {
                auto null = field.read_null();
                if (!null) return std::move(null).take_error();
                if (*null) return {};
                return read_record(field);
            }
        }
    });
}

void expect_positioned(const util::Status& status) {
    if (!status) fuzz::expect(status.error().find(" at line ") != std::string::npos, "errors name a position");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    {
        Reader reader(text);
        auto skipped = reader.skip_value();
        if (skipped) skipped = reader.finish();
        expect_positioned(skipped);
    }
    {
        Reader reader(text);
        auto record = read_record(reader);
        if (record) record = reader.finish();
        expect_positioned(record);
    }
    return 0;
}
