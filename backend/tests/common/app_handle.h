// A handle on the application for tests: a local data folder of the test's choosing
// (usually under a temporary folder), optionally a resource folder, a runtime and an
// event sink; events are accepted and dropped unless a sink is given.
#pragma once

#include "platform/shell_handle.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace test_support {

inline platform::ShellHandle app_handle(std::optional<std::filesystem::path> local_data_dir,
                                        std::optional<std::filesystem::path> resource_dir = std::nullopt,
                                        std::shared_ptr<platform::Runtime> runtime = nullptr,
                                        platform::EventSink emit = nullptr) {
    auto env = std::make_shared<platform::ShellEnvironment>();
    env->local_data_dir = std::move(local_data_dir);
    env->resource_dir = std::move(resource_dir);
    env->runtime = std::move(runtime);
    env->emit = emit ? std::move(emit) : [](std::string_view, const nlohmann::ordered_json&) { return true; };
    return platform::ShellHandle(std::move(env));
}

}  // namespace test_support
