// Whole processes as benchmarks: a program run with its standard output sent to a
// file, timed from its start to its end by the wall clock, its memory the peak of
// its resident set as the kernel reports it for the ended child (ru_maxrss). The
// program is started by GNU time, which reports that figure: a child started
// straight from this large process would count this process's pages too, since
// the peak carries over from before a child's exec.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench_process {

struct Run {
    double seconds = -1;      // wall clock
    double cpu_seconds = -1;  // user and system time of the program
    double peak_mib = -1;
    bool ok = false;
};

// Runs argv[0] (a path) with the arguments, standard input from /dev/null, standard
// output into `output`; the child inherits the environment.
inline Run run(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    char peak_file[] = "/tmp/process-bench-peak-XXXXXX";
    const int peak_fd = mkstemp(peak_file);
    if (peak_fd < 0) return {};
    close(peak_fd);
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M %U %S", "-o", peak_file};
    timed.insert(timed.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const auto& arg : timed) args.push_back(const_cast<char*>(arg.c_str()));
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
    int status = 0;
    const bool ended = spawned == 0 && waitpid(child, &status, 0) == child;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::FILE* peak = std::fopen(peak_file, "r")) {
        long kib = -1;
        double user = -1, system = -1;
        // A failed program's line comes first ("Command exited with non-zero status N").
        char line[256];
        while (std::fgets(line, sizeof line, peak)) std::sscanf(line, "%ld %lf %lf", &kib, &user, &system);
        std::fclose(peak);
        result.peak_mib = static_cast<double>(kib) / 1024.0;
        result.cpu_seconds = user + system;
    }
    unlink(peak_file);
    result.ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    double cpu_seconds = -1;
    double peak_mib = -1;
    bool ok = true;
};
inline std::vector<Medians> interleaved(const std::vector<std::vector<std::string>>& programs, int repetitions) {
    std::vector<std::vector<double>> seconds(programs.size()), cpu(programs.size()), peaks(programs.size());
    std::vector<Medians> out(programs.size());
    for (int r = 0; r < repetitions; ++r)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Run one = run(programs[p]);
            out[p].ok = out[p].ok && one.ok;
            seconds[p].push_back(one.seconds);
            cpu[p].push_back(one.cpu_seconds);
            peaks[p].push_back(one.peak_mib);
        }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        out[p].seconds = median(seconds[p]);
        out[p].cpu_seconds = median(cpu[p]);
        out[p].peak_mib = median(peaks[p]);
    }
    return out;
}

inline std::string file_text(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[1 << 16];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// A command's answer against its floors, as whole processes. programs[0] is the bare
// query, programs[1] the same engine writing the same JSON by hand, programs[2] the
// command writing its reply (then any others, named alike). The floor's JSON and the
// command's reply are compared once; then the runs are interleaved `repetitions` times
// and a table of their medians printed, each against both floors and the answer's size.
// Fifteen runs each: on a shared machine the median of seven still moved by a tenth.
inline void report_against_floors(const char* title, const std::vector<std::vector<std::string>>& programs,
                                  const std::vector<const char*>& names, const std::string& work_dir,
                                  int repetitions = 15) {
    const std::string floor_out = work_dir + "/floor.json", answer_out = work_dir + "/answer.json";
    const bool ran = run(programs[1], floor_out).ok && run(programs[2], answer_out).ok;
    const std::string answer = file_text(answer_out);
    const bool same = ran && answer == R"({"ok":true,"value":)" + file_text(floor_out) + "}";
    const double answer_mib = static_cast<double>(answer.size()) / (1 << 20);
    const auto m = interleaved(programs, repetitions);
    std::printf("\n%s, whole processes (median of %d): answer %.1f MiB, %s\n", title, repetitions, answer_mib,
                same ? "the floor writes the same JSON" : "THE FLOOR'S JSON DIFFERS FROM THE ANSWER");
    std::printf("  %-36s %9s %8s %8s %9s %8s %8s %10s\n", "", "wall s", "/ bare", "/ hand", "CPU s", "/ bare", "/ hand",
                "peak MiB");
    for (std::size_t i = 0; i < programs.size(); ++i)
        std::printf("  %-36s %9.3f %8.2f %8.2f %9.3f %8.2f %8.2f %10.1f  (%.2fx the answer)%s\n", names[i],
                    m[i].seconds, m[i].seconds / m[0].seconds, m[i].seconds / m[1].seconds, m[i].cpu_seconds,
                    m[i].cpu_seconds / m[0].cpu_seconds, m[i].cpu_seconds / m[1].cpu_seconds, m[i].peak_mib,
                    m[i].peak_mib / answer_mib, m[i].ok ? "" : "  (FAILED)");
}

}  // namespace bench_process
