// vadu-studio: the desktop program.
#include "desktop_shell/startup.hpp"

int main(int argc, char** argv) { desktop_shell::run_application(argc, argv); }
