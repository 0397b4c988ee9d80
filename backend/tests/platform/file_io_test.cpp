/*
 * Tests the helpers that replace a file whole and read a file within a size limit. Each test works
 * in a fresh temporary folder from the FileIo fixture. It writes through replace_file,
 * replace_file_made or replace_file_at, then checks the target's bytes and permission bits, and
 * checks that the folder holds exactly one entry, so no temporary file is left behind. Small local
 * helpers read contents, write files, read mode bits and count folder entries.
 */
#include "platform/file_io.h"

#include "common/assert_ok.h"
#include "common/files.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace platform::file_io;

// Reads the whole file in binary mode; if the file cannot be opened, the iterators meet at once
// and the result is an empty string.
std::string content_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before the next line runs; an existing file is truncated.
void put(const fs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }

// EXPECT rather than ASSERT lets a failed stat go on with a zeroed struct, which then reads as
// mode 0 and fails the caller's comparison.
mode_t mode_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type, e.g. a regular
    // file's 0100644 becomes 0644.
    return st.st_mode & 07777;
}

// Counts every direct child, hidden names included, so a leftover dot-named temporary file would
// push the count past 1.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Options with the given fields changed.
template <class Change>
ReplaceOptions with(Change change) {
    // Starts from default-constructed options and lets the lambda change only the fields a case
    // cares about.
    ReplaceOptions options;
    change(options);
    return options;
}

class FileIo : public ::testing::Test {
protected:
    // temp is declared before dir, so it is built first; dir reads temp.path() and depends on that
    // order.
    test_support::TempDir temp{"file-io-"};
    fs::path dir = temp.path();
};

TEST_F(FileIo, ReplacesWholeAndLeavesOnlyTheTarget) {
    struct Case {
        const char* name;
        ReplaceOptions options;
        bool existing;
        mode_t expected_mode;
    };
    // A fixed umask makes the expected modes independent of the environment; the previous mask is
    // put back after the loop.
    const mode_t umask_now = ::umask(022);
    const Case cases[] = {
        {"plain, new", {}, false, 0644},
        {"flushed, new", with([](auto& o) { o.flush = true; }), false, 0644},
        {"private create mode", with([](auto& o) { o.create_mode = 0600; }), false, 0600},
        {"explicit mode wins over the target's", with([](auto& o) {
             // The explicit mode 0640 must win even though keep_target_mode is also set, so the
             // result differs from the old file's 0604.
             o.mode = 0640;
             o.keep_target_mode = true;
         }),
         true, 0640},
        {"keeps the replaced file's mode", with([](auto& o) { o.keep_target_mode = true; }), true, 0604},
        {"does not keep the mode unless asked", {}, true, 0644},
    };
    for (const auto& c : cases) {
        // Removing the target first makes each case start without the previous case's output.
        const fs::path target = dir / "out.txt";
        fs::remove(target);
        if (c.existing) {
            put(target, "old");
            // 0604 is a mode no creation path in these cases yields, so seeing it afterwards
            // proves it was carried over from the replaced file.
            fs::permissions(target, static_cast<fs::perms>(0604));
        }
        // replace_file returns an error code, so a false value means success.
        ASSERT_FALSE(replace_file(target, "new text", c.options)) << c.name;
        EXPECT_EQ(content_of(target), "new text") << c.name;
        EXPECT_EQ(mode_of(target), c.expected_mode) << c.name;
        // The only entry must be the target itself, which shows the temporary file was renamed or
        // removed.
        EXPECT_EQ(entries(dir), 1u) << c.name;
    }
    ::umask(umask_now);
}

TEST_F(FileIo, AFailedFillKeepsTheOldFileAndRemovesTheTemporary) {
    const fs::path target = dir / "keep.txt";
    put(target, "old");
    const auto cancelled = std::make_error_code(std::errc::operation_canceled);
    // The fill writes partial data into the temporary descriptor and then reports a cancellation,
    // ignoring write_all's result.
    FillFd half = [&](int fd) {
        (void)write_all(fd, std::string_view("half"));
        return cancelled;
    };
    // The fill's own error code must come back unchanged, not one made by replace_file.
    EXPECT_EQ(replace_file(target, {}, half), cancelled);
    FillPath made = [&](const fs::path& temp) {
        put(temp, "half");
        return cancelled;
    };
    // The path-based variant must behave the same way: its error is passed through, and the old
    // contents and the lone entry checked below hold for both calls.
    EXPECT_EQ(replace_file_made(target, {}, made), cancelled);
    EXPECT_EQ(content_of(target), "old");
    EXPECT_EQ(entries(dir), 1u);
}

TEST_F(FileIo, AMadeFileIsPutInPlaceUnderTheTargetName) {
    fs::path seen;
    FillPath made = [&](const fs::path& temp) {
        seen = temp;
        // The callback gets a path that does not exist yet and must create the file itself.
        EXPECT_FALSE(fs::exists(temp));
        put(temp, "made");
        return std::error_code();
    };
    ASSERT_FALSE(replace_file_made(dir / "db.sqlite", {}, made));
    // The temporary path lies in the target's own folder.
    EXPECT_EQ(seen.parent_path(), dir);
    EXPECT_EQ(content_of(dir / "db.sqlite"), "made");
    EXPECT_EQ(entries(dir), 1u);
}

TEST_F(FileIo, ExclusiveNeverReplaces) {
    // O_PATH opens the folder only as a reference for the *_at call, not for reading its entries.
    platform::UniqueFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const auto exclusive = with([](auto& o) {
        o.flush = true;
        o.create_mode = 0600;
        o.exclusive = true;
    });
    ASSERT_FALSE(replace_file_at(folder.get(), "key", "first", exclusive));
    // With exclusive set, an existing name fails with EEXIST instead of being replaced, both
    // through the folder descriptor and through a plain path.
    EXPECT_EQ(replace_file_at(folder.get(), "key", "second", exclusive), std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(replace_file(dir / "key", "third", exclusive), std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(content_of(dir / "key"), "first");
    EXPECT_EQ(mode_of(dir / "key"), 0600u);
    EXPECT_EQ(entries(dir), 1u);
}

TEST_F(FileIo, FollowingALinkReplacesTheFileItNames) {
    put(dir / "real.txt", "old");
    fs::create_symlink("real.txt", dir / "link.txt");
    // With follow_link, the write lands in the file the link names and the link itself stays.
    ASSERT_FALSE(replace_file(dir / "link.txt", "through", with([](auto& o) { o.follow_link = true; })));
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(content_of(dir / "real.txt"), "through");
    // Without follow_link, the link is replaced by a regular file, and real.txt keeps its earlier
    // contents.
    ASSERT_FALSE(replace_file(dir / "link.txt", "over", {}));
    EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(content_of(dir / "real.txt"), "through");
}

TEST_F(FileIo, FailuresAreTheSystemsCodes) {
    // A missing parent folder gives ENOENT as a generic error code.
    EXPECT_EQ(replace_file(dir / "missing" / "out.txt", "x"),
              std::make_error_code(std::errc::no_such_file_or_directory));
    fs::create_directory(dir / "folder");
    EXPECT_EQ(replace_file(dir / "folder", "x"), std::make_error_code(std::errc::is_a_directory));
    // Trying to replace a folder gives EISDIR and leaves the folder empty.
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(platform::errno_text(ENOENT), "No such file or directory");
    // os_error_text adds " (os error N)" after the plain errno text.
    EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST_F(FileIo, ReadsWholeFilesWithinTheLimit) {
    const std::string big(200000, 'b');
    put(dir / "big", big);
    put(dir / "empty", "");
    struct Case {
        fs::path file;
        std::size_t limit;
        bool opened;
        std::error_code error;
        std::string bytes;
    };
    // The limit is inclusive: exactly 200000 bytes pass with limit 200000, and limit 199999 gives
    // EFBIG with no bytes. A missing file is not opened, and a folder opens but then fails with
    // EISDIR.
    const Case cases[] = {
        {dir / "big", SIZE_MAX, true, {}, big},
        {dir / "big", big.size(), true, {}, big},
        {dir / "big", big.size() - 1, true, std::make_error_code(std::errc::file_too_large), ""},
        {dir / "empty", 0, true, {}, ""},
        {dir / "none", SIZE_MAX, false, std::make_error_code(std::errc::no_such_file_or_directory), ""},
        {dir, SIZE_MAX, true, std::make_error_code(std::errc::is_a_directory), ""},
    };
    for (const auto& c : cases) {
        auto read = read_file(c.file, c.limit);
        EXPECT_EQ(read.opened, c.opened) << c.file << " " << c.limit;
        EXPECT_EQ(read.error, c.error) << c.file << " " << c.limit;
        EXPECT_EQ(read.bytes, c.bytes) << c.file << " " << c.limit;
    }
    // read_file_bytes applies no limit and turns a failure into os_error_text's string.
    auto whole = read_file_bytes(dir / "big");
    ASSERT_OK(whole);
    EXPECT_EQ(*whole, big);
    auto missing = read_file_bytes(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(TemporaryName, IsHiddenUniqueAndShortEnough) {
    // The name is hidden by a leading dot and keeps the original name between that dot and a
    // ".tmp" suffix.
    EXPECT_TRUE(temporary_name("a.txt").starts_with(".a.txt."));
    EXPECT_TRUE(temporary_name("a.txt").ends_with(".tmp"));
    EXPECT_NE(temporary_name("a.txt"), temporary_name("a.txt"));
    // Even a 255-character name must give a temporary name of at most 255 bytes, so the prefix and
    // suffix cannot simply be added to it.
    EXPECT_LE(temporary_name(std::string(255, 'n')).size(), 255u);
}

}  // namespace
