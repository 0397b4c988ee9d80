// The main of every test suite: the whole process runs isolated (HOME, the XDG folders
// and the working folder in a temporary folder, no proxy variables).
#include "common/isolation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string suite = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "test";
    ::testing::AddGlobalTestEnvironment(new test_support::IsolatedProcess(suite + "-"));
    return RUN_ALL_TESTS();
}
