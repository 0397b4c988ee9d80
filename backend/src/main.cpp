// Program entry: the web engine's rendering is chosen first, while the process has
// one thread (it may set a variable of the environment); then everything happens in
// run_shell, which never returns.
#include "shell/run_shell.h"
#include "window/main_window.h"
#include "window/rendering.h"

int main() {
    window::choose_rendering();
    shell::run_shell(window::run);
}
