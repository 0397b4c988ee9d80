// Encrypted photographs: the header checks for every input, and the
// authenticated decryption under a fixed key for one input in sixteen (those
// whose size is a multiple of 16): each decryption costs a full key derivation,
// which would otherwise hold the fuzzer to a few inputs a second.
#include "fuzz_target.h"
#include "images/cimg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)images::decrypt_cimg(bytes, "");
    if (size % 16 != 0) return 0;
    auto plain = images::decrypt_cimg(bytes, "fuzz image key");
    if (plain)
        fuzz::expect(plain->size() + images::kCimgHeaderBytes + images::kCimgTagBytes == size,
                     "the plain image is the ciphertext's size");
    return 0;
}
