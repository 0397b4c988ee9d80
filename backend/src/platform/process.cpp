#include "platform/process.h"

#include "platform/env_overlay.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "util/mutex.h"
#include "util/os_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

namespace platform {

namespace {

// The last check before the C library, which would end each of these at a NUL
// and start the child with another argument, value or folder than it was given.
// Values may be secrets: only names and positions go into the error.
util::Status check_child_texts(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& extra_env,
                               const std::optional<std::filesystem::path>& working_dir) {
    for (std::size_t i = 0; i < argv.size(); ++i)
        UTIL_TRY(util::require_os_text(argv[i], "argument " + std::to_string(i) + " of the child process"));
    for (const auto& [name, value] : extra_env) {
        UTIL_TRY(util::require_os_text(name, "an environment name"));
        UTIL_TRY(util::require_os_text(value, "the value of " + name));
    }
    if (working_dir) UTIL_TRY(util::require_os_text(working_dir->native(), "the working folder"));
    return {};
}

// The variables this process set for itself alone, with the values it set; a child is
// given the environment without them (while they still hold those values).
struct OwnVariables {
    util::Mutex mutex;
    std::map<std::string, std::string> values UTIL_GUARDED_BY(mutex);
};

OwnVariables& own_variables() {
    static OwnVariables own;
    return own;
}

// The effective environment (real plus overlay) less this process's own variables, as
// NAME=value lines.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra_env) {
    auto environment = env_snapshot();
    {
        auto& own = own_variables();
        util::MutexLock lock(own.mutex);
        for (const auto& [name, value] : own.values)
            if (auto found = environment.find(name); found != environment.end() && found->second == value)
                environment.erase(found);
    }
    for (const auto& [name, value] : extra_env) environment[name] = value;
    std::vector<std::string> lines;
    lines.reserve(environment.size());
    for (const auto& [name, value] : environment) lines.push_back(name + "=" + value);
    return lines;
}

}  // namespace

bool set_env_for_this_process(const std::string& name, const std::string& value) {
    auto& own = own_variables();
    util::MutexLock lock(own.mutex);
    if (std::getenv(name.c_str()) != nullptr) {
        own.values.erase(name);
        return false;
    }
    if (setenv(name.c_str(), value.c_str(), 0) != 0) return false;
    own.values[name] = value;
    return true;
}

util::Status spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return util::make_error("no program to start");
    UTIL_TRY(check_child_texts(argv, {}, std::nullopt));
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> env_lines = child_environment({});
    std::vector<char*> envp;
    for (auto& line : env_lines) envp.push_back(line.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return util::make_error(platform::errno_text(rc));
    // Reap it whenever it ends, so no zombie is left behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return {};
}

namespace {

struct Pipe {
    UniqueFd read_end, write_end;
};

util::Result<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec, so a child started meanwhile by another thread holds no end of it.
    if (::pipe2(fds, O_CLOEXEC) != 0) return util::make_error(platform::errno_text(errno));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A started child; reaped exactly once, also when the caller leaves early.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)wait();
        }
    }
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// spawn_file_actions and spawnattr with their destroy calls.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Reads both pipes to their end at once, so a child that fills one never stalls.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        }
    }
}

}  // namespace

util::Result<ProcessOutcome> run_process(const ProcessSpec& spec) {
    if (spec.argv.empty()) return util::make_error("no program to start");
    UTIL_TRY(check_child_texts(spec.argv, spec.extra_env, spec.working_dir));
    std::vector<char*> args;
    for (const auto& arg : spec.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> env_lines = child_environment(spec.extra_env);
    std::vector<char*> envp;
    for (auto& line : env_lines) envp.push_back(line.data());
    envp.push_back(nullptr);

    Pipe out, err;
    if (spec.capture_output) {
        UTIL_ASSIGN_OR_RETURN(auto made_out, make_pipe());
        UTIL_ASSIGN_OR_RETURN(auto made_err, make_pipe());
        out = std::move(made_out);
        err = std::move(made_err);
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (spec.capture_output) {
        posix_spawn_file_actions_adddup2(&setup.actions, out.write_end.get(), 1);
        posix_spawn_file_actions_adddup2(&setup.actions, err.write_end.get(), 2);
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (spec.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());
    // Whatever we ignore or block (SIGPIPE, for one) the child gets back as default.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), envp.data());
    if (rc != 0) return util::make_error(platform::errno_text(rc));
    Child child(pid);

    ProcessOutcome outcome;
    if (spec.capture_output) {
        out.write_end.reset();
        err.write_end.reset();
        drain(out.read_end.get(), err.read_end.get(), outcome.stdout_bytes, outcome.stderr_bytes);
    }
    int status = child.wait();
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

}  // namespace platform
