// The bridge host started as a child that keeps running: its first line (the page's
// address with the token) is read at once, and it ends when its standard input
// closes. Used by the bridge host's tests and by the benchmark that calls it.
#pragma once

#include "common/running_child.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class BridgeHostProcess {
public:
    // `env` holds NAME=value lines: exactly the child's environment. When the object
    // goes, the host's input closes and it has 30 seconds to end before SIGKILL.
    BridgeHostProcess(const std::string& exe, std::vector<std::string> env) : host_(spec(exe, std::move(env))) {
        address = host_.read_output_line().value_or("");
        host_.close_output();
        // http://127.0.0.1:PORT/index.html#bridge=TOKEN
        const auto path = address.find('/', std::string("http://").size());
        origin = address.substr(0, path);
        const auto fragment = address.find("#bridge=");
        token = fragment == std::string::npos ? "" : address.substr(fragment + 8);
        const auto colon = origin.rfind(':');
        port = colon == std::string::npos ? 0 : std::atoi(origin.c_str() + colon + 1);
    }

    bool started() const { return host_.started() && port > 0; }

    // Sends SIGTERM and closes standard input; whether the host then ends within `limit`.
    bool stopped_within(std::chrono::seconds limit) {
        host_.signal(SIGTERM);
        host_.close_input();
        return host_.ended_within(limit);
    }

    std::string address;  // the first line, as the host printed it
    std::string origin;   // http://127.0.0.1:PORT
    std::string token;
    int port = 0;

private:
    static ChildSpec spec(const std::string& exe, std::vector<std::string> env) {
        ChildSpec spec;
        spec.argv = {exe};
        spec.env = std::move(env);
        spec.input = ChildStream::pipe();
        spec.output = ChildStream::pipe();
        spec.grace = std::chrono::seconds(30);
        return spec;
    }

    RunningChild host_;
};

}  // namespace test_support
