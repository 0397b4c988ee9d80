// Base64: the lenient and the strict decoder, and the block decoder. What the
// strict decoder accepts is canonical, so it encodes back to the very text, and
// the block decoder gives the same bytes in blocks of any size.
#include "fuzz_target.h"
#include "util/base64.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const auto lenient = util::base64_decode(text);
    const auto strict = util::base64_decode_strict(text);
    auto blocks = util::StrictBase64Decoder::open(text);
    fuzz::expect(strict.ok() == blocks.ok(), "the block decoder accepts what the strict decoder accepts");
    if (!strict) return 0;
    fuzz::expect(lenient.has_value() && *lenient == *strict, "the lenient decoder accepts canonical text alike");
    fuzz::expect(util::base64_encode(*strict) == text, "canonical text encodes back to itself");
    fuzz::expect(blocks->decoded_size() == strict->size(), "the block decoder knows the decoded size");
    std::vector<std::uint8_t> joined;
    std::vector<std::uint8_t> buffer(3 + size % 7);
    while (!blocks->done()) {
        const auto piece = blocks->next(buffer);
        fuzz::expect(!piece.empty(), "the block decoder moves on until done");
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    fuzz::expect(joined == *strict, "the block decoder gives the strict decoder's bytes");
    return 0;
}
