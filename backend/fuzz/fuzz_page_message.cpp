// A page message as the window and the bridge host read it: the nesting guard,
// the JSON reader that cuts long strings out first, and the {cmd, payload} reader.
// The cut-out reader gives the very tree (or failure) the JSON library gives.
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_target.h"
#include "shell/app_host.h"
#include "util/json_depth.h"
#include "util/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    if (!util::json_depth::check(text)) return 0;
    auto message = util::json_text::parse(std::string(text), {.throw_on_error = false});
    const auto whole = nlohmann::json::parse(text, nullptr, false);
    fuzz::expect(message.is_discarded() == whole.is_discarded(), "the JSON reader fails where the library does");
    if (message.is_discarded()) return 0;
    fuzz::expect(message == whole, "the JSON reader gives the library's tree");
    if (auto call = shell::read_page_message(std::move(message))) (void)call->payload.dump();
    return 0;
}
