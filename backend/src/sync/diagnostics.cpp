#include "sync/diagnostics.h"

#include "util/mutex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace catalog_sync {

std::string scrub_credentials(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto scheme_end = text.find("://", pos);
        if (scheme_end == std::string_view::npos) break;
        const std::size_t authority = scheme_end + 3;
        out.append(text.substr(pos, authority - pos));
        std::size_t end = authority;
        while (end < text.size() && std::strchr("/?#\\ \t\r\n\"')", text[end]) == nullptr) ++end;
        auto at = text.substr(authority, end - authority).rfind('@');
        out.append(text.substr(at == std::string_view::npos ? authority : authority + at + 1,
                               end - (at == std::string_view::npos ? authority : authority + at + 1)));
        pos = end;
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

void diagnostic(std::string_view line) {
    // Process-wide, as standard error is: lines from concurrent downloads never interleave.
    // It guards no data, only the write below.
    static util::Mutex mutex;
    std::string out;
    for (unsigned char c : scrub_credentials(line)) {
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

}  // namespace catalog_sync
