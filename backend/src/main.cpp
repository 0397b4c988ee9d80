// Program entry: everything happens in run_shell, which never returns.
#include "shell/run_shell.h"
#include "window/main_window.h"

int main() { shell::run_shell(window::run); }
