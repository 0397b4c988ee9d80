/*
 * Answers ShellHandle's requests from the shared ShellEnvironment, turning an absent folder, sink
 * or opener into an error. from_process builds that environment once, taking the local data folder
 * from local_data_home and everything else from the caller.
 */
#include "platform/shell_handle.h"

#include "platform/app_dirs.h"

namespace platform {

util::Result<std::filesystem::path> ShellHandle::local_data_dir() const {
    if (!env_->local_data_dir) return util::make_error("unknown path");
    return *env_->local_data_dir;
}

util::Result<std::filesystem::path> ShellHandle::resource_dir() const {
    if (!env_->resource_dir) return util::make_error("unknown path");
    return *env_->resource_dir;
}

util::Status ShellHandle::emit(std::string_view name, const nlohmann::ordered_json& payload) const {
    // A missing sink and a sink that returns false are reported alike, naming the event.
    if (!env_->emit || !env_->emit(name, payload)) return util::make_error("failed to emit event " + std::string(name));
    return {};
}

util::Status ShellHandle::open_external(const std::string& target) const {
    if (!env_->open_external) return util::make_error("no desktop to open " + target + " with");
    return env_->open_external(target);
}

ShellHandle ShellHandle::from_process(std::optional<std::filesystem::path> resource_dir, EventSink emit,
                                      std::shared_ptr<Runtime> runtime, DesktopOpener open_external) {
    auto env = std::make_shared<ShellEnvironment>();
    // Read once here; the handle keeps this folder even if the environment variables change later.
    env->local_data_dir = local_data_home();
    env->resource_dir = std::move(resource_dir);
    env->emit = std::move(emit);
    env->runtime = std::move(runtime);
    env->open_external = std::move(open_external);
    return ShellHandle(std::move(env));
}

}  // namespace platform
