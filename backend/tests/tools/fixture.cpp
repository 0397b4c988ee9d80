#include "catalog/fixture.h"

namespace tools_test {
namespace {

// The same isolated HOME, data, config and working folders as the catalogue tests.
[[maybe_unused]] auto* const isolated = ::testing::AddGlobalTestEnvironment(new catalog_test::IsolatedProcess);

}  // namespace
}  // namespace tools_test
