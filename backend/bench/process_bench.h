// Whole processes as benchmarks: a program run with its standard output sent to a
// file, timed from its start to its end by the wall clock, its memory the peak of
// its resident set as the kernel reports it for the ended child (ru_maxrss). The
// program is started by GNU time, which reports that figure: a child started
// straight from this large process would count this process's pages too, since
// the peak carries over from before a child's exec.
//
// Also the memory a piece of this program adds at its peak, run in a forked child
// (peak_mib, report_peaks).
#pragma once

#include "common/running_child.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
    Run result;
    const auto start = std::chrono::steady_clock::now();
    test_support::ChildSpec spec;
    spec.argv = std::move(timed);
    spec.input = test_support::ChildStream::read("/dev/null");
    spec.output = test_support::ChildStream::write(output);
    std::optional<int> exit_code;
    {
        test_support::RunningChild child(std::move(spec));
        exit_code = child.wait();
    }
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
    result.ok = exit_code == 0;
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

// --- The memory a piece of this program adds at its peak ------------------------

inline long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
    return -1;
}

// Resident minus shared pages from /proc/self/statm, in KiB: the anonymous memory
// (heap, stacks, anonymous maps), without the page cache of mapped files.
inline long anonymous_kib() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    long size = 0, resident = 0, shared = 0;
    if (std::sscanf(text, "%ld %ld %ld", &size, &resident, &shared) != 3) return -1;
    return (resident - shared) * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The highest anonymous figure while it runs, sampled every half millisecond on a
// thread of its own (the kernel keeps a high-water mark only for the whole resident set).
class AnonymousPeak {
public:
    AnonymousPeak()
        : peak_(anonymous_kib()), sampler_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  sample();
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
              }
          }) {}
    long stop() {
        sampler_.request_stop();
        sampler_.join();
        sample();
        return peak_.load();
    }

private:
    void sample() {
        const long now = anonymous_kib();
        for (long seen = peak_.load(); now > seen && !peak_.compare_exchange_weak(seen, now);) {}
    }
    std::atomic<long> peak_;
    std::jthread sampler_;
};

struct Peaks {
    double resident_mib = -1;   // VmHWM over the resident size at the start
    double anonymous_mib = -1;  // the sampled anonymous peak over its start
};

// The memory a case adds at its peak, in MiB: run in a child whose peak is reset to
// its resident size first, so neither earlier cases nor the heap they left count.
inline Peaks peak_mib(const std::function<void()>& run) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);  // the parent's free heap would otherwise be reused without counting
        std::array<long, 2> added{};
        {
            AnonymousPeak anonymous;
            const long anonymous_start = anonymous_kib();
            std::ofstream("/proc/self/clear_refs") << "5";
            const long start = status_kib("VmRSS:");
            run();
            added = {status_kib("VmHWM:") - start, anonymous.stop() - anonymous_start};
        }
        if (write(pipe_ends[1], added.data(), sizeof added) != sizeof added) _exit(1);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::array<long, 2> added{-1024, -1024};
    if (read(pipe_ends[0], added.data(), sizeof added) != sizeof added) added = {-1024, -1024};
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return {static_cast<double>(added[0]) / 1024.0, static_cast<double>(added[1]) / 1024.0};
}

struct PeakCase {
    const char* name;
    std::function<void()> run;
    // When set, the peaks are shown again as multiples of this size ("as multiples of <scale_name>").
    double scale_mib = 0;
    const char* scale_name = nullptr;
};

// The heading, then a row of peaks (resident and anonymous MiB) a case.
inline void report_peaks(const std::string& heading, const std::vector<PeakCase>& cases) {
    std::printf("\n%s\n", heading.c_str());
    std::printf("  %-40s %9s %9s\n", "", "resident", "anonymous");
    for (const auto& c : cases) {
        const auto peaks = peak_mib(c.run);
        std::printf("  %-40s %9.1f %9.1f\n", c.name, peaks.resident_mib, peaks.anonymous_mib);
        if (c.scale_mib > 0)
            std::printf("  %-40s %9.2f %9.2f\n", ("  as multiples of " + std::string(c.scale_name)).c_str(),
                        peaks.resident_mib / c.scale_mib, peaks.anonymous_mib / c.scale_mib);
    }
}

}  // namespace bench_process
