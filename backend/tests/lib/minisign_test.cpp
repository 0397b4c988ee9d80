/*
 * Checks minisign verification against signatures made by the test signer, in both the plain and
 * the prehashed form. A good signature returns its trusted comment, each kind of tampering is
 * refused with its own text, and keys that are not Ed25519 public keys are refused. with_line
 * rewrites one line of a signature file, so the tests can forge the trusted comment or the global
 * signature while the rest stays intact.
 */
#include "lib/minisign.h"

#include "common/assert_ok.h"
#include "common/minisign_signer.h"

#include <gtest/gtest.h>

namespace {

using lib::minisign::parse_public_key;
using lib::minisign::verify;

using namespace std::string_literals;
// The s suffix builds a std::string of the literal's full length; without it the constructor would
// stop at the embedded NUL and the package would lose its last bytes.
const std::string kPackage = "a package of some bytes\x00\x01\x02 and more"s;  // binary bytes included

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, int index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only lines that end in '\n' are kept, so any text after the last newline is dropped. `index`
    // must be below the number of lines found, and every line in the result ends with '\n'.
    for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(file.substr(start, end - start));
    lines[index] = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Minisign, VerifiesBothAlgorithmsAndReturnsTheTrustedComment) {
    auto pair = test_minisign::make_key();
    auto key = parse_public_key(pair.public_base64());
    ASSERT_OK(key);
    for (bool prehashed : {false, true}) {
        auto comment = verify(*key, test_minisign::sign(pair, kPackage, prehashed), kPackage);
        ASSERT_OK(comment);
        // Both algorithms return the same comment text, without the "trusted comment: " prefix
        // that the file's line carries.
        EXPECT_EQ(*comment, "timestamp:1700000000\tfile:package.deb");
    }
    // The key file's text works as well as its Base64.
    EXPECT_TRUE(parse_public_key(pair.public_file));
}

TEST(Minisign, RefusesEveryTampering) {
    auto pair = test_minisign::make_key();
    // An explicit key id unlike the default one, so its signatures are refused by id before any
    // signature check. same_id_other_key takes the default id like `pair`, so only the signature
    // check itself can catch it.
    auto other = test_minisign::make_key("\x09\x09\x09\x09\x09\x09\x09\x09");
    auto same_id_other_key = test_minisign::make_key();
    auto key = *parse_public_key(pair.public_base64());
    for (bool prehashed : {false, true}) {
        const std::string good = test_minisign::sign(pair, kPackage, prehashed);
        std::string changed = kPackage;
        // Flipping the lowest bit of one byte changes the data but not its length.
        changed[3] ^= 1;
        const std::string forged_comment = with_line(good, 2, "trusted comment: timestamp:1800000000");
        const auto other_global = with_line(good, 3, util::base64_encode(std::string(64, 'x')));
        struct Case {
            const char* what;
            std::string signature, data, error;
        } cases[] = {
            {"changed file", good, changed, "the signature does not match the file"},
            {"truncated file", good, kPackage.substr(1), "the signature does not match the file"},
            {"other key id", test_minisign::sign(other, kPackage, prehashed), kPackage,
             "the signature was made with another key"},
            {"other key, same id", test_minisign::sign(same_id_other_key, kPackage, prehashed), kPackage,
             "the signature does not match the file"},
            {"trusted comment changed", forged_comment, kPackage, "the trusted comment signature does not match"},
            {"global signature replaced", other_global, kPackage, "the trusted comment signature does not match"},
            {"not a signature file", "hello", kPackage, "the signature is not a minisign signature file"},
        };
        for (const auto& c : cases) {
            auto result = verify(key, c.signature, c.data);
            // Each refusal is compared by its exact text, so every case must reach a different
            // check.
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), c.error) << c.what;
        }
    }
}

TEST(Minisign, RefusesKeysThatAreNotEd25519PublicKeys) {
    // The first key is not Base64 at all. The second is a key file's text whose key line is not an
    // Ed25519 public key.
    EXPECT_FALSE(parse_public_key("not base64!"));
    EXPECT_FALSE(
        parse_public_key(util::base64_encode("untrusted comment: x\n" + util::base64_encode("Xx12345678") + "\n")));
}

}  // namespace
