// Program entry: everything happens in run_shell, which never returns.
#include "window/web_shell.h"
#include "shell/run_shell.h"

int main() { shell::run_shell(window::run); }
