#pragma once
// The single-instance guard: the plugin "single-instance", set up eighth (after "log", so its
// log lines reach the files). Its set-up either takes the local socket "vadu_studio.sock" and
// serves forwarded command lines, or hands this process's command line to the running instance,
// prints the answer and ends the process with 0 or 1, before any window or server exists.

#include "platform/app.hpp"

namespace desktop_shell {

platform::app::Plugin single_instance_init();

}  // namespace desktop_shell
