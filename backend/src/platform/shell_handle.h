// ShellHandle: what a command body may ask of the running shell. It is a cheap,
// copyable value; copies may be used from any thread and may outlive the call
// that produced them (a background task keeps one to emit its event).
#pragma once

#include "platform/runtime.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Delivers an application event to the page; false when it cannot be delivered.
using EventSink = std::function<bool(std::string_view name, const nlohmann::ordered_json& payload)>;
// Opens an address or a local path with the desktop's handler (the front-end's desktop).
using DesktopOpener = std::function<util::Status(const std::string& target)>;

struct ShellEnvironment {
    // The user's local application-data folder (not yet joined with the identifier);
    // empty when the platform names none.
    std::optional<std::filesystem::path> local_data_dir;
    // The resource folder (the folder of the executable); empty when unknown.
    std::optional<std::filesystem::path> resource_dir;
    EventSink emit;
    // The shell's asynchronous runtime, for work that outlives a command; may be empty.
    std::shared_ptr<Runtime> runtime;
    // The front-end's desktop; may be empty, and then nothing can be opened.
    DesktopOpener open_external;
};

class ShellHandle {
public:
    explicit ShellHandle(std::shared_ptr<const ShellEnvironment> env) : env_(std::move(env)) {}

    // The local application-data folder, or "unknown path" when the platform names none.
    util::Result<std::filesystem::path> local_data_dir() const;
    // The resource folder, or an error when it cannot be told.
    util::Result<std::filesystem::path> resource_dir() const;
    // Sends an event to the page's listeners of that name.
    util::Status emit(std::string_view name, const nlohmann::ordered_json& payload) const;
    // The shell's runtime; empty when the handle was made without one.
    std::shared_ptr<Runtime> runtime() const { return env_->runtime; }
    // Hands an address or a local path to the front-end's desktop (the window opens
    // it with the system's handler; the developer tools record it).
    util::Status open_external(const std::string& target) const;

    // A handle whose folders follow the application's rules: local data folder from
    // $XDG_DATA_HOME or $HOME/.local/share, resource folder as given.
    static ShellHandle from_process(std::optional<std::filesystem::path> resource_dir, EventSink emit,
                                    std::shared_ptr<Runtime> runtime = nullptr, DesktopOpener open_external = nullptr);

private:
    std::shared_ptr<const ShellEnvironment> env_;
};

}  // namespace platform
