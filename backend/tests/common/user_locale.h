// The C locale of the program's users, set for one test as the window's toolkit
// sets it from the environment, and put back afterwards.
#pragma once

#include <clocale>
#include <optional>
#include <string>

namespace test_support {

inline constexpr const char* kUserLocale = "pt_BR.UTF-8";

class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // False when the system lacks the locale (Debian's locales-all provides it).
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace test_support
