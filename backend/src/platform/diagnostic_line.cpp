#include "platform/diagnostic_line.h"

#include "util/mutex.h"

#include <cstdio>
#include <string>

namespace platform {

void write_diagnostic_line(std::string_view line) {
    // Process-wide, as standard error is. It guards no data: it keeps each line's write and
    // flush together.
    static util::Mutex mutex;
    std::string out;
    out.reserve(line.size() + 1);
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('\n');
    util::MutexLock lock(mutex);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
