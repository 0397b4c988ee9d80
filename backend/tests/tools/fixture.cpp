/*
 * Registers one process-wide isolated environment, prefixed tools-test-, for every test here.
 */
#include "common/isolation.h"

namespace tools_test {
namespace {

[[maybe_unused]] auto* const isolated =
    ::testing::AddGlobalTestEnvironment(new test_support::IsolatedProcess("tools-test-"));

}  // namespace
}  // namespace tools_test
