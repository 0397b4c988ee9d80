// The version rewriters: a version, a NUL byte, then the text of a version file
// (without a NUL, the whole input is the text under a fixed version). Every
// rewriter gets every text.
#include "fuzz_target.h"
#include "tools/version_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_once(fuzz::as_text(data, size), '\0');
    const auto version = parts.found ? parts.before : std::string_view("1.2.3");
    const auto text = parts.found ? parts.after : parts.before;
    (void)tools::validate_version(version);
    (void)tools::rewrite_package_json_version(text, version);
    (void)tools::rewrite_backend_manifest_version(text, version);
    (void)tools::rewrite_shell_config_version(text, version);
    (void)tools::rewrite_backend_lock_version(text, version);
    (void)tools::rewrite_env_app_version(text, version);
    (void)tools::rewrite_manifest_app_fields(text, version);
    (void)tools::rewrite_json_key_line(text, "version", version);
    return 0;
}
