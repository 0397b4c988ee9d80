/*
 * Seals byte strings with AES-256-GCM under a per-user 32-byte key and opens them again. load_key
 * opens the key folder under the configuration home and refuses it unless the user owns it with no
 * group or other permission bits. It then reads the key file, and a new key appears through an
 * exclusive link, so concurrent processes settle on one key. protect_for_user lays out header,
 * random nonce, ciphertext and tag in one buffer; unprotect_for_user checks header and length
 * before touching the key. The file helpers never replace a file when writing and stop at a size
 * cap when reading.
 */
#include "platform/data_protection.h"

#include "platform/app_dirs.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "util/config.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyFileName = "data-protection.key";
// Starts every sealed buffer and is fed to GCM as associated data, so any change to these bytes,
// the version byte among them, makes opening fail.
constexpr std::array<std::uint8_t, 5> kHeader = {'C', 'T', 'D', 'P', 1};
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
// Sealed size is 5 + 12 + plaintext + 16: ten plaintext bytes give 43, and an empty plaintext
// gives the 33-byte minimum.
constexpr std::size_t kTagBytes = 16;
// A protected file is small; anything larger is not one of ours.
constexpr std::size_t kMaxSealedBytes = std::size_t{1} << 20;

// The user's key, wiped when it goes out of scope.
struct UserKey {
    std::array<std::uint8_t, kKeyBytes> bytes{};
    ~UserKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Owns one cipher context; creation may yield null, which the crypto chains test before first use.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Passes only for the effective user's own object with no group or other bits: 0700 and 0600 pass,
// 0750 fails.
bool owned_and_private(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0; }

// Writes the bytes under a temporary name in the folder, then links it to `name`;
// the link fails (EEXIST) when `name` exists, so nothing is ever replaced.
// Answers 0 or the errno of the failed step.
int create_exclusive(int dirfd, const std::string& name, const std::uint8_t* data, std::size_t size) {
    file_io::ReplaceOptions options;
    options.flush = true;
    options.create_mode = 0600;
    options.exclusive = true;
    return file_io::replace_file_at(dirfd, name, std::string_view(reinterpret_cast<const char*>(data), size), options)
        .value();
}

// Works through one descriptor, so the checks and the later openat calls all see the same folder;
// O_NOFOLLOW refuses a symlink in its place.
util::Result<UniqueFd> open_key_folder(bool create) {
    auto base = config_home();
    if (!base) return util::make_error("no per-user configuration folder");
    auto folder = *base / util::config::kAppIdentifier;
    if (create) {
        std::error_code ec;
        fs::create_directories(*base, ec);
        if (ec) return util::make_error(ec.message());
        // An existing folder is accepted here, whoever made it; its owner and mode are checked
        // after opening.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return util::make_error(errno_text(errno));
    }
    UniqueFd dirfd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirfd) return util::make_error(errno_text(errno));
    struct stat st {};
    if (::fstat(dirfd.get(), &st) != 0) return util::make_error(errno_text(errno));
    if (!owned_and_private(st)) return util::make_error("the protection key folder has an unsafe owner or mode");
    return dirfd;
}

// False when the key file does not exist yet.
util::Result<bool> read_key_file(int dirfd, UserKey& key) {
    UniqueFd fd(::openat(dirfd, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return false;
        return util::make_error(errno_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return util::make_error(errno_text(errno));
    if (!S_ISREG(st.st_mode) || !owned_and_private(st))
        return util::make_error("the protection key file has an unsafe owner or mode");
    // Only exactly 32 bytes are accepted; a truncated or padded key is refused before any read.
    if (st.st_size != static_cast<off_t>(kKeyBytes)) return util::make_error("the protection key file is damaged");
    std::size_t got = 0;
    // Loops over short reads and EINTR; end of file before 32 bytes means the file shrank and
    // counts as damage.
    while (got < kKeyBytes) {
        auto n = ::read(fd.get(), key.bytes.data() + got, kKeyBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return util::make_error("the protection key file is damaged");
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Only sealing creates the key: there is nothing to open without one.
util::Status load_key(UserKey& key, bool create) {
    UTIL_ASSIGN_OR_RETURN(auto dirfd, open_key_folder(create));
    UTIL_ASSIGN_OR_RETURN(bool found, read_key_file(dirfd.get(), key));
    if (found) return {};
    if (!create) return util::make_error("no protection key for this user");

    UserKey fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1)
        return util::make_error("no random bytes for the protection key");
    // Another process may have created it first (EEXIST); either way the file on disk decides.
    int error = create_exclusive(dirfd.get(), kKeyFileName, fresh.bytes.data(), fresh.bytes.size());
    if (error != 0 && error != EEXIST) return util::make_error(errno_text(error));
    // Reading back instead of using fresh means every racing process uses the file that won the
    // link; fresh is wiped when it leaves scope.
    UTIL_ASSIGN_OR_RETURN(found, read_key_file(dirfd.get(), key));
    if (!found) return util::make_error("the protection key file is missing");
    return {};
}

}  // namespace

util::Result<std::vector<std::uint8_t>> protect_for_user(std::string_view plain) {
    UserKey key;
    UTIL_TRY(load_key(key, true));
    // The EVP calls take int lengths, so larger input cannot be passed in one update.
    if (plain.size() > static_cast<std::size_t>(INT32_MAX)) return util::make_error("data too large to protect");

    std::vector<std::uint8_t> out(kHeader.size() + kNonceBytes + plain.size() + kTagBytes);
    std::copy(kHeader.begin(), kHeader.end(), out.begin());
    auto* nonce = out.data() + kHeader.size();
    auto* body = nonce + kNonceBytes;
    if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1) return util::make_error("no random bytes for the nonce");

    CipherCtx c;
    int len = 0;
    // The first update has no output buffer and feeds the header as associated data. GCM adds no
    // padding, so the ciphertext fills exactly plain.size() bytes and the final call writes none,
    // leaving the tag right behind it.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &len, kHeader.data(), static_cast<int>(kHeader.size())) == 1 &&
              EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const std::uint8_t*>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(c.ctx, body + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), body + plain.size()) == 1;
    if (!ok) return util::make_error("protection failed");
    return out;
}

util::Result<std::string> unprotect_for_user(std::span<const std::uint8_t> sealed) {
    // Checked before loading the key, so malformed input fails without touching the key folder.
    if (sealed.size() < kHeader.size() + kNonceBytes + kTagBytes)
        return util::make_error("protected data is too short");
    if (!std::equal(kHeader.begin(), kHeader.end(), sealed.begin()))
        return util::make_error("unknown protected data format");
    auto body_size = sealed.size() - kHeader.size() - kNonceBytes - kTagBytes;
    if (body_size > static_cast<std::size_t>(INT32_MAX)) return util::make_error("protected data is too large");
    UserKey key;
    UTIL_TRY(load_key(key, false));

    const auto* nonce = sealed.data() + kHeader.size();
    const auto* body = nonce + kNonceBytes;
    // Copied out because the tag control call takes a mutable pointer while the input is const.
    std::vector<std::uint8_t> tag(body + body_size, body + body_size + kTagBytes);
    std::string plain(body_size, '\0');
    CipherCtx c;
    int len = 0;
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &len, kHeader.data(), static_cast<int>(kHeader.size())) == 1 &&
              EVP_DecryptUpdate(c.ctx, reinterpret_cast<std::uint8_t*>(plain.data()), &len, body,
                                static_cast<int>(body_size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<std::uint8_t*>(plain.data()) + len, &len) == 1;
    // Decryption writes plaintext before the final call checks the tag, so a failed check wipes
    // what was written.
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return util::make_error("protected data cannot be opened by this user");
    }
    return plain;
}

util::Status store_protected_file(const fs::path& file, std::string_view plain) {
    UTIL_ASSIGN_OR_RETURN(auto sealed, protect_for_user(plain));
    auto parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    UniqueFd dirfd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirfd) return util::make_error(errno_text(errno));
    // Unlike key creation, EEXIST is an error here: an existing file is never overwritten; a bare
    // file name lands in the working folder.
    int error = create_exclusive(dirfd.get(), file.filename().string(), sealed.data(), sealed.size());
    if (error != 0) return util::make_error(errno_text(error));
    return {};
}

util::Result<std::string> read_protected_file(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return util::make_error(errno_text(errno));
    std::string sealed;
    // The 1 MiB cap stops oversized files before decryption; EFBIG from read_all compares equal to
    // file_too_large.
    if (auto failed = file_io::read_all(fd.get(), sealed, kMaxSealedBytes)) {
        if (failed == std::errc::file_too_large) return util::make_error("protected data is too large");
        return util::make_error(errno_text(failed.value()));
    }
    return unprotect_for_user(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()));
}

}  // namespace platform
