// .env text, loaded into the environment overlay, which is emptied after each
// input so that no input sees another's variables.
#include "fuzz_target.h"
#include "platform/dotenv.h"
#include "platform/env_overlay.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto loaded = platform::load_env_text(fuzz::as_text(data, size));
    if (!loaded) fuzz::expect(loaded.error().find("line") != std::string::npos, "errors name the line");
    platform::env_overlay_clear_for_tests();
    return 0;
}
