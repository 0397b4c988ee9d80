// The desktop of the developer tools: nothing reaches the real desktop. Opening
// an address or a local path, the save dialog, installing an update, exit and
// restart are recorded (one line on standard error each, and the list in
// recorded()); the save dialog answers the path it was given, or nothing
// (cancel); channel messages go to the tool's own sink.
#pragma once

#include "shell/desktop.h"
#include "util/mutex.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace devtools {

class RecordingDesktop : public shell::Desktop {
public:
    using ChannelSink = std::function<void(std::int64_t channel, const nlohmann::ordered_json& message)>;

    // `program`: the tool's name, first on its record lines.
    RecordingDesktop(std::string program, std::optional<std::string> save_answer, ChannelSink channels);

    util::Status open_external(const std::string& target) override;
    void save_dialog(const nlohmann::json& options, SaveDone done) override;
    void send_channel(std::int64_t channel, const nlohmann::ordered_json& message) override;
    util::Status install_update(const std::filesystem::path& package) override;
    void exit_process(int code) override;
    util::Status restart_process() override;

    // [{"action": ..., "target": ...}, ...] in the order they came.
    nlohmann::json recorded();

private:
    void record(const std::string& what, const std::string& detail);

    const std::string program_;
    const std::optional<std::string> save_answer_;
    const ChannelSink channels_;
    util::Mutex mutex_;  // the plug-ins call from the runtime's threads
    nlohmann::json recorded_ UTIL_GUARDED_BY(mutex_) = nlohmann::json::array();
};

}  // namespace devtools
