// Whole processes as benchmarks: a program run with its standard output sent to a
// file, timed from its start to its end by the wall clock, its memory the peak of
// its resident set as the kernel reports it for the ended child (ru_maxrss).
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench_process {

struct Run {
    double seconds = -1;
    double peak_mib = -1;
    bool ok = false;
};

// Runs argv[0] (a path) with the arguments, standard input from /dev/null, standard
// output into `output`; the child inherits the environment.
inline Run run(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Run result;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Several programs, their runs interleaved so that a shared machine's drift falls on
// all alike; the median time and peak of each.
struct Medians {
    double seconds = -1;
    double peak_mib = -1;
    bool ok = true;
};
inline std::vector<Medians> interleaved(const std::vector<std::vector<std::string>>& programs, int repetitions) {
    std::vector<std::vector<double>> seconds(programs.size()), peaks(programs.size());
    std::vector<Medians> out(programs.size());
    for (int r = 0; r < repetitions; ++r)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Run one = run(programs[p]);
            out[p].ok = out[p].ok && one.ok;
            seconds[p].push_back(one.seconds);
            peaks[p].push_back(one.peak_mib);
        }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        out[p].seconds = median(seconds[p]);
        out[p].peak_mib = median(peaks[p]);
    }
    return out;
}

}  // namespace bench_process
