// minisign: a public key, a signature file and the signed data, separated by NUL
// bytes (the data, last, may hold NULs of its own).
#include "fuzz_target.h"
#include "lib/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto key_and_rest = fuzz::split_once(fuzz::as_text(data, size), '\0');
    const auto signature_and_data = fuzz::split_once(key_and_rest.after, '\0');
    auto key = lib::minisign::parse_public_key(key_and_rest.before);
    if (!key) return 0;
    (void)lib::minisign::verify(*key, signature_and_data.before, signature_and_data.after);
    return 0;
}
