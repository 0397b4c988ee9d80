#include "platform/file_lock.h"

#include "common/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileLock;

// Each acquisition opens the file anew, so holders within one process exclude each
// other; a waiter gets the lock as soon as the holder goes, and waits no longer than asked.
TEST(FileLock, ExcludesAnotherHolderUntilItGoes) {
    const test_support::TempDir dir("file-lock-");
    const auto path = dir.path() / "work.lock";
    std::error_code error;
    auto first = FileLock::acquire(path, 0ms, error);
    ASSERT_TRUE(first) << error.message();

    EXPECT_FALSE(FileLock::acquire(path, 50ms, error));
    EXPECT_EQ(error, std::errc::timed_out);

    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        first.reset();
    });
    auto waiter = FileLock::acquire(path, 20s, error);
    release.join();
    EXPECT_TRUE(waiter) << error.message();
    EXPECT_FALSE(error);
    EXPECT_TRUE(fs::exists(path)) << "the file stays for the next holder";
}

TEST(FileLock, AFileThatCannotBeOpenedGivesTheSystemsCode) {
    const test_support::TempDir dir("file-lock-");
    std::error_code error;
    EXPECT_FALSE(FileLock::acquire(dir.path() / "missing" / "work.lock", 1s, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
