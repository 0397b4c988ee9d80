/*
 * Stands in for the desktop in the developer tools: each action is logged to standard error and
 * appended to a mutex-guarded JSON array instead of being carried out. Channel messages go to the
 * sink given at construction, and the save dialog answers at once with its fixed answer.
 */
#include "recording_desktop.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace devtools {

RecordingDesktop::RecordingDesktop(std::string program, std::optional<std::string> save_answer, ChannelSink channels)
    : program_(std::move(program)), save_answer_(std::move(save_answer)), channels_(std::move(channels)) {}

util::Status RecordingDesktop::open_external(const std::string& target) {
    record("open", target);
    return {};
}

void RecordingDesktop::save_dialog(const nlohmann::json& options, SaveDone done) {
    record("save dialog", options.dump());
    // The callback runs before save_dialog returns; an empty answer acts as a cancel.
    done(save_answer_);
}

void RecordingDesktop::send_channel(std::int64_t channel, const nlohmann::ordered_json& message) {
    channels_(channel, message);
}

util::Status RecordingDesktop::install_update(const std::filesystem::path& package) {
    record("install update", package.string());
    // Nothing opens it here, so nothing is left behind: the package and its own folder.
    std::error_code ec;
    std::filesystem::remove(package, ec);
    // Errors land in ec and are ignored; removing the folder fails harmlessly if anything else is
    // still in it.
    std::filesystem::remove(package.parent_path(), ec);
    return {};
}

void RecordingDesktop::exit_process(int code) { record("exit", std::to_string(code)); }

util::Status RecordingDesktop::restart_process() {
    record("restart", "");
    return {};
}

nlohmann::json RecordingDesktop::recorded() {
    util::MutexLock lock(mutex_);
    // The copy is made while the lock is held, so callers never see a half-appended entry.
    return recorded_;
}

void RecordingDesktop::record(const std::string& what, const std::string& detail) {
    // Printed before the lock is taken, so under concurrent calls the stderr order may differ from
    // the order in recorded_.
    std::fprintf(stderr, "%s: %s (not carried out): %s\n", program_.c_str(), what.c_str(), detail.c_str());
    util::MutexLock lock(mutex_);
    recorded_.push_back({{"action", what}, {"target", detail}});
}

}  // namespace devtools
