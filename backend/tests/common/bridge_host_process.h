// The bridge host started as a child that keeps running: its first line (the page's
// address with the token) is read at once, and it ends when its standard input
// closes. Used by the bridge host's tests and by the benchmark that calls it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class BridgeHostProcess {
public:
    // `env` holds NAME=value lines: exactly the child's environment.
    BridgeHostProcess(const std::string& exe, std::vector<std::string> env) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> envp;
        for (auto& line : env) envp.push_back(line.data());
        envp.push_back(nullptr);
        std::string program = exe;
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        char c;
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address += c;
        close(out[0]);
        // http://127.0.0.1:PORT/index.html#bridge=TOKEN
        const auto path = address.find('/', std::string("http://").size());
        origin = address.substr(0, path);
        const auto fragment = address.find("#bridge=");
        token = fragment == std::string::npos ? "" : address.substr(fragment + 8);
        const auto colon = origin.rfind(':');
        port = colon == std::string::npos ? 0 : std::atoi(origin.c_str() + colon + 1);
    }
    BridgeHostProcess(const BridgeHostProcess&) = delete;
    BridgeHostProcess& operator=(const BridgeHostProcess&) = delete;
    ~BridgeHostProcess() {
        if (!stopped_within(std::chrono::seconds(30))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0 && port > 0; }

    // Sends SIGTERM and closes standard input; whether the host then ends within `limit`.
    bool stopped_within(std::chrono::seconds limit) {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        if (pid_ < 0) return true;
        for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string address;  // the first line, as the host printed it
    std::string origin;   // http://127.0.0.1:PORT
    std::string token;
    int port = 0;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

}  // namespace test_support
