// A program that a test or a benchmark starts and lets run beside it (child_process.h
// runs one to its end instead): started from an argument vector, never through a
// shell, with its standard streams where the caller says, default signal handling and
// no descriptor of ours but those. When the object goes it ends the child it started,
// by its id: SIGTERM, SIGKILL if the child outlives the grace, and it is reaped. The
// id is only signalled while the child is unreaped, so it can never be another's.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

// Where one of the child's standard streams goes.
struct ChildStream {
    enum class Kind { inherited, file, pipe, as_output };
    Kind kind = Kind::inherited;
    std::string path;
    int open_flags = 0;

    static ChildStream inherit() { return {}; }
    static ChildStream read(std::string path) { return {Kind::file, std::move(path), O_RDONLY}; }
    static ChildStream write(std::string path) { return {Kind::file, std::move(path), O_WRONLY | O_CREAT | O_TRUNC}; }
    static ChildStream append(std::string path) { return {Kind::file, std::move(path), O_WRONLY | O_CREAT | O_APPEND}; }
    // A pipe whose other end this process holds (RunningChild::input_fd, read_output_line).
    static ChildStream pipe() { return {Kind::pipe, {}, 0}; }
    // Standard error only: wherever standard output goes.
    static ChildStream as_output() { return {Kind::as_output, {}, 0}; }
};

struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] is the program's path (no PATH search)
    // NAME=value lines, the child's whole environment; none: this process's.
    std::optional<std::vector<std::string>> env;
    ChildStream input, output, error;
    // From SIGTERM to SIGKILL when the object goes.
    std::chrono::milliseconds grace = std::chrono::seconds(10);
};

class RunningChild {
public:
    explicit RunningChild(ChildSpec spec) : grace_(spec.grace) {
        if (spec.argv.empty()) return;
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        // Close-on-exec, so that no other child started meanwhile holds an end of them.
        if (spec.input.kind == ChildStream::Kind::pipe && ::pipe2(in, O_CLOEXEC) != 0) return;
        if (spec.output.kind == ChildStream::Kind::pipe && ::pipe2(out, O_CLOEXEC) != 0) {
            close_fd(in[0]);
            close_fd(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        add_stream(actions, STDIN_FILENO, spec.input, in[0]);
        add_stream(actions, STDOUT_FILENO, spec.output, out[1]);
        add_stream(actions, STDERR_FILENO, spec.error, -1);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<char*> args, envp;
        for (auto& arg : spec.argv) args.push_back(arg.data());
        args.push_back(nullptr);
        if (spec.env) {
            for (auto& line : *spec.env) envp.push_back(line.data());
            envp.push_back(nullptr);
        }
        if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), spec.env ? envp.data() : environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close_fd(in[0]);
        close_fd(out[1]);
        input_fd_ = in[1];
        output_fd_ = out[0];
        started_ = pid_ > 0;
        if (!started_) {
            close_input();
            close_output();
        }
    }
    ~RunningChild() {
        close_input();
        close_output();
        stop(grace_);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // Whether it was started (it may have ended since).
    bool started() const { return started_; }

    // The writing end of a piped standard input; -1 once closed.
    int input_fd() const { return input_fd_; }
    void close_input() { close_fd(input_fd_); }
    // The first line of a piped standard output, without its "\n"; none when the output
    // ends first or the line runs past `limit` bytes.
    std::optional<std::string> read_output_line(std::size_t limit = 4096) {
        std::string line;
        char c = 0;
        while (output_fd_ >= 0 && line.size() <= limit) {
            const ssize_t got = ::read(output_fd_, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }
    void close_output() { close_fd(output_fd_); }

    // Sends the signal while the child is still unreaped.
    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }
    // Whether it has ended (it is reaped then), without waiting.
    bool ended() { return pid_ <= 0 || reap(WNOHANG); }
    // Whether it ends within `limit`.
    bool ended_within(std::chrono::milliseconds limit) {
        for (const auto until = std::chrono::steady_clock::now() + limit; !ended();) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Waits for it to end: its exit status, none when a signal ended it or it never started.
    std::optional<int> wait() {
        if (pid_ > 0) reap(0);
        return exit_code();
    }
    std::optional<int> exit_code() const {
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }
    // SIGTERM, then SIGKILL if it has not ended within `grace`; reaped either way.
    // Whether it ended within the grace.
    bool stop(std::chrono::milliseconds grace) {
        signal(SIGTERM);
        if (ended_within(grace)) return true;
        kill();
        return false;
    }
    // SIGKILL, and reaped.
    void kill() {
        signal(SIGKILL);
        if (pid_ > 0) reap(0);
    }

private:
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    static void add_stream(posix_spawn_file_actions_t& actions, int fd, const ChildStream& stream, int pipe_end) {
        switch (stream.kind) {
            case ChildStream::Kind::inherited: break;
            case ChildStream::Kind::file:
                posix_spawn_file_actions_addopen(&actions, fd, stream.path.c_str(), stream.open_flags, 0644);
                break;
            case ChildStream::Kind::pipe: posix_spawn_file_actions_adddup2(&actions, pipe_end, fd); break;
            case ChildStream::Kind::as_output: posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, fd); break;
        }
    }
    // Whether the child was reaped now; `flags` 0 waits for it.
    bool reap(int flags) {
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, flags);
            if (got == pid_) {
                pid_ = -1;
                status_ = status;
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) pid_ = -1;  // not ours to wait for any more (ECHILD): ended, status unknown
            return got < 0;
        }
    }

    pid_t pid_ = -1;
    bool started_ = false;
    std::optional<int> status_;  // as waitpid gave it
    int input_fd_ = -1;
    int output_fd_ = -1;
    std::chrono::milliseconds grace_;
};

}  // namespace test_support
