// Saving the page's PDF: the name rule, the Base64 text, the signature, folders,
// and a failed write that leaves the old file whole.
#include "fixture.h"
#include "util/base64.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace {

namespace fs = std::filesystem;

// A minimal document that passes the signature check, and its Base64 text as the page sends it.
const std::string kPdf = "%PDF-1.7\n%fake document\n";
const std::string kPdf64 = util::base64_encode(kPdf);

class SavePdf : public print_test::PrintTest {
protected:
    // Sends the path and the Base64 text under the keys the command reads.
    shell::Reply save(const fs::path& path, const std::string& data) {
        return call("save_pdf_base64", {{"path", path.string()}, {"dataBase64", data}});
    }
};

TEST_F(SavePdf, WritesTheDecodedDocument) {
    struct Case {
        const char* name;
        fs::path path;
        std::string data;
    };
    // Each case must be accepted. The extension match ignores case, blanks and line breaks at
    // either end are trimmed before decoding, and missing parent folders are made. 251 letters
    // plus ".pdf" make a 255-character name.
    const Case cases[] = {
        {"upper-case ending kept", out / "Catalogo.PDF", kPdf64},
        {"trailing line break trimmed", out / "catalogo_parte_01.pdf", kPdf64 + "\r\n"},
        {"missing folders created", out / "novas/pastas/catalogo.pdf", " " + kPdf64},
        {"a name that is only the extension", out / ".pdf", kPdf64},
        {"a name at the length limit", out / (std::string(251, 'n') + ".pdf"), kPdf64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = save(c.path, c.data);
        ASSERT_TRUE(reply.ok) << reply.error_text();
        // A successful save answers with a null value.
        EXPECT_EQ(reply.value, nullptr);
        EXPECT_EQ(print_test::read_file(c.path), kPdf);
    }

    // A bare file name lands in the working folder.
    const auto here = fs::current_path() / "solto.pdf";
    // The relative name resolves against the process's working folder, which the fixture points
    // into a temporary folder.
    ASSERT_TRUE(save("solto.pdf", kPdf64).ok);
    EXPECT_EQ(print_test::read_file(here), kPdf);
    // The working folder is shared across tests, unlike the per-test out folder, so the file is
    // removed here.
    fs::remove(here);
}

TEST_F(SavePdf, RefusalsInTheirOrder) {
    // Twelve bytes that begin like a PNG picture: valid Base64, but without the PDF signature.
    const std::string png64 = util::base64_encode(std::string("\x89PNG\r\n\x1a\n....", 12));
    struct Case {
        const char* name;
        std::string path;
        std::string data;
        std::string error;
    };
    // Checks run in order: name, then Base64, then signature, then the filesystem. "%%%" is never
    // decoded because its name fails first. Six characters of the eight-character Base64 of
    // "%PDF-1" give an invalid padding, and "%PDF" alone is refused as not a PDF.
    const Case cases[] = {
        {"not a pdf name, checked before decoding", (out / "a.pdf.txt").string(), kPdf64,
         "Destino precisa ter extensão .pdf"},
        {"no extension and bad data", (out / "a").string(), "%%%", "Destino precisa ter extensão .pdf"},
        {"too short a name", "pdf", kPdf64, "Destino precisa ter extensão .pdf"},
        {"inner line break", (out / "b.pdf").string(), kPdf64.substr(0, 8) + "\n" + kPdf64.substr(8),
         "PDF inválido: invalid symbol 0x0A at offset 8"},
        {"padding dropped", (out / "b.pdf").string(), util::base64_encode("%PDF-1").substr(0, 6),
         "PDF inválido: invalid padding"},
        {"empty text", (out / "b.pdf").string(), "", "Conteúdo não parece ser um PDF válido."},
        {"a picture", (out / "b.pdf").string(), png64, "Conteúdo não parece ser um PDF válido."},
        {"four bytes of the signature", (out / "b.pdf").string(), util::base64_encode("%PDF"),
         "Conteúdo não parece ser um PDF válido."},
        {"a file where a folder should be", (out / "arquivo/b.pdf").string(), kPdf64,
         std::error_code(ENOTDIR, std::generic_category()).message()},
        {"a folder where the file should be", (out / "pasta.pdf").string(), kPdf64,
         "Falha ao salvar PDF: " + std::error_code(EISDIR, std::generic_category()).message()},
    };
    // A plain file named "arquivo" blocks folder creation, which yields the bare ENOTDIR text. A
    // folder named "pasta.pdf" blocks the write itself, whose text carries the "Falha ao salvar
    // PDF" prefix.
    print_test::write_file(out / "arquivo", "x");
    fs::create_directories(out / "pasta.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = save(c.path, c.data);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error_text(), c.error);
    }
    // Neither destination used by the refused cases was created.
    EXPECT_FALSE(fs::exists(out / "b.pdf"));
    EXPECT_FALSE(fs::exists(out / "a.pdf.txt"));
}

// A document of `size` bytes whose every block differs from the next.
std::string document(std::size_t size) {
    std::string bytes = "%PDF-1.7\n";
    bytes.reserve(size);
    // Each byte after the nine-byte header is the low byte of i*131 + i/7919, so the pattern
    // shifts as i grows.
    for (std::size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>((i * 131 + i / 7919) & 0xFF));
    // Cuts the header back when size is below nine.
    bytes.resize(size);
    return bytes;
}

// The document is decoded into the file in blocks of a mebibyte (less a byte, in whole groups of three).
TEST_F(SavePdf, WritesEveryByteAroundTheBlockBoundary) {
    // 2^20 / 3 * 3 = 349525 * 3 = 1048575, a multiple of three, so a block's Base64 has no
    // padding. The sizes sit on both sides of one and of two blocks.
    constexpr std::size_t kBlock = (std::size_t{1} << 20) / 3 * 3;
    for (const std::size_t size : {kBlock - 1, kBlock, kBlock + 1, kBlock + 2, 2 * kBlock, 2 * kBlock + 1}) {
        SCOPED_TRACE(size);
        const auto bytes = document(size);
        const auto path = out / "grande.pdf";
        // The trailing newline checks that trimming still applies to a large text.
        auto reply = save(path, util::base64_encode(bytes) + "\n");
        ASSERT_TRUE(reply.ok) << reply.error_text();
        // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of bytes.
        EXPECT_TRUE(print_test::read_file(path) == bytes);
    }
}

// The whole text is checked before anything is made: a fault past the first block
// leaves the old document, creates no folder and leaves no temporary file.
TEST_F(SavePdf, ARefusedDocumentChangesNothing) {
    // Three MiB encode to 4,194,304 characters, so position size - 10 lies far past the first
    // block.
    const std::string text = util::base64_encode(document(3u << 20));
    std::string bad_symbol = text;
    bad_symbol[text.size() - 10] = '*';
    struct Case {
        const char* name;
        std::string data;
        std::string error;
    };
    // Dropping one character leaves a length not divisible by four. In "AAB=" a single pad means
    // two bytes, so the third symbol's two low bits must be zero; 'B' sets one, and 1398100 + 2 is
    // its offset.
    const Case cases[] = {
        {"a bad symbol near the end", bad_symbol,
         "PDF inválido: invalid symbol '*' at offset " + std::to_string(text.size() - 10)},
        {"a cut-off end", text.substr(0, text.size() - 1), "PDF inválido: invalid padding"},
        {"a bad last symbol", util::base64_encode(document(1u << 20)).substr(0, 1398100) + "AAB=",
         "PDF inválido: invalid last symbol 'B' at offset 1398102"},
        {"not a PDF", util::base64_encode("%PDX-" + document(2u << 20)), "Conteúdo não parece ser um PDF válido."},
    };
    const auto kept = out / "velho" / "catalogo.pdf";
    print_test::write_file(kept, "%PDF-old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refusal is tried over the existing file and over a path whose folders do not exist
        // yet.
        for (const auto& path : {kept, out / "nova" / "pasta" / "catalogo.pdf"}) {
            auto reply = save(path, c.data);
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.error_text(), c.error);
        }
        EXPECT_EQ(print_test::read_file(kept), "%PDF-old");
        EXPECT_FALSE(fs::exists(out / "nova"));
        // The old file's folder still holds just that file, so no temporary file remains beside
        // it.
        EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()), 1);
    }
}

// A write that fails part-way (here: past the file-size limit) keeps the old
// document and leaves no temporary file behind.
TEST_F(SavePdf, AFailedWriteKeepsTheOldDocument) {
    const auto path = out / "catalogo.pdf";
    print_test::write_file(path, "%PDF-old");
    // Unusual permissions (owner read-write, group read) let the later check show that the
    // replacement kept them.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const std::string big = "%PDF-" + std::string(64 * 1024, 'x');
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes an over-limit write fail with EFBIG instead of the signal ending the
    // process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A 4096-byte soft limit, far below the 65,541-byte document.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto failed = save(path, util::base64_encode(big));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error_text(), "Falha ao salvar PDF: " + std::error_code(EFBIG, std::generic_category()).message());
    EXPECT_EQ(print_test::read_file(path), "%PDF-old");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path());
    // Only the original file is in out: no temporary file remains.
    EXPECT_EQ(left, std::vector<fs::path>{path});

    // Once it fits, the new document replaces the old one and keeps its permissions.
    ASSERT_TRUE(save(path, util::base64_encode(big)).ok);
    EXPECT_EQ(print_test::read_file(path), big);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
