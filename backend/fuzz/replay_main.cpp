// The replay program: feeds every file named on the command line (a folder: every
// file under it, in name order) to the target's LLVMFuzzerTestOneInput once, with
// no fuzzing engine. A crash or failed promise ends the run; otherwise it says how
// many inputs it handled. A folder that does not exist holds no inputs (a target's
// regression folder appears with its first finding).
#include "common/files.h"
#include "fuzz_target.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_under(const fs::path& where) {
    std::vector<fs::path> found;
    std::error_code error;
    if (fs::is_directory(where, error)) {
        for (const auto& entry : fs::recursive_directory_iterator(where))
            if (entry.is_regular_file()) found.push_back(entry.path());
        std::sort(found.begin(), found.end());
    } else if (fs::exists(where, error)) {
        found.push_back(where);
    }
    return found;
}

void replay(const fs::path& file) {
    const std::string bytes = test_support::read_file(file);
    // A block of its own, as large as the input, as libFuzzer hands it over.
    const std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t handled = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : inputs_under(argv[i])) {
            replay(file);
            ++handled;
        }
    }
    std::printf("replayed %zu inputs\n", handled);
    return 0;
}
