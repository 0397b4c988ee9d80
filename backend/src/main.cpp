// Program entry. The window and its shell are started by shell::run_application.
#include <cstdio>

int main() {
    std::fputs("catalogo_tamvik: the window is not built yet\n", stderr);
    return 101;
}
