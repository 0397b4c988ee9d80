#include "sync/file_download.h"

#include "catalog/catalog.h"
#include "images/photo_kinds.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "sync/diagnostics.h"
#include "sync/http_clients.h"
#include "util/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace catalog_sync {

namespace {

// The signatures of the two kinds of file the catalogue stores beside photographs.
constexpr std::string_view kCimgSignature = "CIMG";
constexpr std::string_view kSqliteSignature{"SQLite format 3\0", 16};

}  // namespace

bool is_known_payload(std::string_view b) {
    return b.starts_with(kCimgSignature) || b.starts_with(kSqliteSignature) || images::signature_media_type(b);
}

namespace {

// A download's destination while its body arrives: created (with its folders) when the
// first piece comes, so a request that fails before the body leaves nothing; removed
// again unless committed, so a failed or cut-off download leaves no partial file.
// What is written is hashed on the way.
class StreamedFile {
public:
    StreamedFile(std::filesystem::path path, bool flush) : path_(std::move(path)), flush_(flush) {}
    ~StreamedFile() { discard(); }
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;

    // False when the piece could not be written; error() says why.
    bool write(std::string_view piece) {
        if (!fd_ && !open()) return false;
        if (auto ec = platform::file_io::write_all(fd_.get(), piece)) return fail(ec.value());
        digest_.update(piece);
        return true;
    }
    // The whole body is in; an empty body gives an empty file. The answer is its digest.
    util::Result<std::string> commit() {
        if (!fd_ && !open()) return util::make_error(error_);
        if ((flush_ && ::fsync(fd_.get()) != 0) || ::close(fd_.release()) != 0) {
            fail(errno);
            discard();
            return util::make_error(error_);
        }
        created_ = false;
        return digest_.finish_hex();
    }
    void discard() {
        fd_.reset();
        if (created_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
        created_ = false;
    }
    const std::string& error() const { return error_; }

private:
    bool open() {
        if (auto ec = platform::file_io::create_parent_folders(path_)) return fail(ec.value());
        fd_ = platform::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd_) return fail(errno);
        created_ = true;
        return true;
    }
    bool fail(int code) {
        error_ = platform::os_error_text(code);
        return false;
    }

    std::filesystem::path path_;
    bool flush_;
    platform::UniqueFd fd_;
    bool created_ = false;
    std::string error_;
    util::Sha256 digest_;
};

// The first bytes that decide every signature is_known_payload tests.
constexpr std::size_t kSignatureSpan =
    std::max({images::kPhotoSignatureSpan, kCimgSignature.size(), kSqliteSignature.size()});

// A raw body passes to the file only once its first bytes show a known kind of file;
// anything else stops the transfer before a byte of it is written.
class PayloadGate {
public:
    explicit PayloadGate(StreamedFile& file) : file_(file) {}

    bool write(std::string_view piece) {
        if (opened_) return file_.write(piece);
        head_.append(piece);
        if (head_.size() < kSignatureSpan) return true;
        return open_gate();
    }
    // A body shorter than the span is judged whole.
    bool finish() { return opened_ || open_gate(); }
    bool refused() const { return refused_; }

private:
    bool open_gate() {
        if (!is_known_payload(head_)) {
            refused_ = true;
            return false;
        }
        opened_ = true;
        return file_.write(std::exchange(head_, {}));
    }

    StreamedFile& file_;
    std::string head_;
    bool opened_ = false;
    bool refused_ = false;
};

}  // namespace

std::string encoding_note_text(const std::optional<std::string>& value) {
    if (!value) return "(ausente)";
    std::string out = "\"";
    for (unsigned char c : *value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return "(ausente)";
        if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') (out += '\\') += static_cast<char>(c);
        else out.push_back(static_cast<char>(c));
    }
    return out + "\"";
}

util::Result<std::string> download_to_file(const lib::http::Client& client, std::string_view url,
                                           const std::filesystem::path& destination, const DownloadOptions& options) {
    using lib::http::ErrorKind;
    lib::http::RequestOptions request;
    {
        StreamedFile file(destination, options.flush);
        request.sink = [&file](std::string_view piece) { return file.write(piece); };
        auto response = client.get(url, {}, request);
        if (response.ok()) return file.commit();
        const auto& failure = *response.failure;
        if (failure.kind == ErrorKind::sink) return util::make_error(file.error());
        // A body past a bound or the time limit is that download's failure; only a
        // broken coding label earns the raw retry.
        if (failure.kind != ErrorKind::decode) return util::make_error(failure.text);
        diagnostic("download_to_file: decode HTTP falhou para " + std::string(url) + " (content-encoding=" +
                   encoding_note_text(failure.head ? failure.head->header("content-encoding") : std::nullopt) +
                   "); tentando modo bruto: " + failure.text);
    }  // what the broken decoding wrote is removed here

    UTIL_ASSIGN_OR_RETURN(auto raw_client, make_client(ContentCoding::identity));
    StreamedFile file(destination, options.flush);
    PayloadGate gate(file);
    request.sink = [&gate](std::string_view piece) { return gate.write(piece); };
    auto raw = raw_client->get(url, {}, request);
    const bool stopped_here = raw.ok() ? !gate.finish() : raw.failure->kind == ErrorKind::sink;
    if (stopped_here && gate.refused())
        return util::make_error("fallback bruto retornou payload inesperado para " +
                                catalog::path_text(options.named_as ? *options.named_as : destination));
    if (stopped_here) return util::make_error(file.error());
    if (!raw.ok()) return util::make_error(raw.failure->text);
    return file.commit();
}

}  // namespace catalog_sync
