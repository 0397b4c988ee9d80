// What the shell's plug-ins need of the desktop they run on. The window gives
// the real thing (GTK, xdg-open, process exit); the bridge host and tests give
// stand-ins that record instead of acting.
#pragma once

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace shell {

class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens an address or a local path with the system's handler.
    virtual util::Status open_external(const std::string& target) = 0;
    // The native save dialog; `done` gets the chosen path, or nothing when cancelled.
    // May be called from any thread; `done` may run on any thread.
    using SaveDone = std::function<void(util::Result<std::optional<std::string>>)>;
    virtual void save_dialog(const nlohmann::json& options, SaveDone done) = 0;
    // Sends one message of a page channel (the updater's download progress).
    virtual void send_channel(std::int64_t channel, const nlohmann::ordered_json& message) = 0;
    // Hands a verified update package to the system and ends the program with status 0.
    virtual util::Status install_update(const std::filesystem::path& package) = 0;
    // Ends the program with the status.
    virtual void exit_process(int code) = 0;
    // Starts the program anew and ends this process.
    virtual util::Status restart_process() = 0;
};

}  // namespace shell
