// The real machine: a terminal through ncursesw.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/pc.h"

namespace platform {
// Takes over the terminal (and installs the signal handlers that give it
// back on SIGTERM, SIGHUP and crashes). Null when stdin/stdout is no terminal.
std::unique_ptr<Backend> Make_Terminal_Backend();

// The same on another terminal device (a pty in tests and benchmarks); term
// names the terminal type (null: $TERM). Destroying the backend gives the
// terminal back; Halt still ends the process. Null when fd is no terminal.
std::unique_ptr<Backend> Make_Terminal_Backend_On(int tty_fd, const char* term);

// A terminfo string without its delays ($<5>, $<100/>, $<2*>), for bytes
// written straight to the tty rather than through curses.
std::string Without_Padding(std::string_view cap);
}  // namespace platform
