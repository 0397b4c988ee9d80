// Work handed to the GTK main thread from any thread, and references given back there.
#pragma once

#include <functional>
#include <memory>

namespace window {

// Runs `work` once on the GTK main loop. Should the loop drop it unrun, `work` is
// destroyed all the same, and with it whatever it holds.
void run_on_main(std::function<void()> work);

// Shares `object`; whichever thread drops the last copy, `release` runs on the main thread.
template <class T, class Release>
std::shared_ptr<T> released_on_main(T* object, Release release) {
    return std::shared_ptr<T>(object, [release](T* held) { run_on_main([held, release] { release(held); }); });
}

}  // namespace window
