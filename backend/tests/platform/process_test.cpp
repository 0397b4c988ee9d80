/*
 * Checks that run_process and spawn_detached refuse an argument, environment name or value, or
 * working folder that contains a NUL byte. The error names which part held the NUL without echoing
 * its value, and a spec without NULs still runs.
 */
#include "platform/process.h"

#include "common/assert_ok.h"
#include "common/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The launcher is the last stop before the C library, which would end every text
// at a NUL: a child is never started with a shortened argument, value or folder.
TEST(Process, NoChildStartsWithATextHoldingANul) {
    const test_support::TempDir temp("process-test-");
    const fs::path& dir = temp.path();
    // The child only creates this file, so its absence after the refused specs proves that no
    // child was started.
    const std::string marker = (dir / "started").string();
    auto spec_with = [&](auto change) {
        platform::ProcessSpec spec;
        spec.argv = {"sh", "-c", "touch '" + marker + "'"};
        change(spec);
        return spec;
    };
    // Each spec differs from the clean one by one text holding a NUL; the s suffix is needed
    // because a plain literal would end at the NUL.
    const std::pair<platform::ProcessSpec, std::string> refused[] = {
        {spec_with([](auto& s) { s.argv[0] = "sh\0-evil"s; }), "argument 0 of the child process"},
        {spec_with([](auto& s) { s.argv.push_back("x\0y"s); }), "argument 3 of the child process"},
        {spec_with([](auto& s) { s.extra_env["R2_SECRET"] = "s3cr3t\0tail"s; }), "the value of R2_SECRET"},
        {spec_with([](auto& s) { s.extra_env["R2\0X"s] = "v"; }), "an environment name"},
        {spec_with([&](auto& s) { s.working_dir = (dir.string() + "\0/sub"s); }), "the working folder"},
    };
    for (const auto& [spec, what] : refused) {
        auto outcome = platform::run_process(spec);
        ASSERT_FALSE(outcome.ok()) << what;
        EXPECT_EQ(outcome.error(), what + " contains a NUL character (U+0000)");
        // The secret value must not leak into the error message.
        EXPECT_EQ(outcome.error().find("s3cr3t"), std::string::npos);
    }
    // Arguments are counted from 0, so the third element of argv is argument 2.
    EXPECT_EQ(platform::spawn_detached({"sh", "-c", "touch '" + marker + "'\0x"s}).error(),
              "argument 2 of the child process contains a NUL character (U+0000)");
    EXPECT_FALSE(fs::exists(marker));

    // The unchanged spec runs and creates the marker, which shows that the refusals came from the
    // NUL and not from the command.
    auto plain = platform::run_process(spec_with([](auto&) {}));
    ASSERT_OK(plain);
    EXPECT_EQ(plain->exit_code, 0);
    EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
