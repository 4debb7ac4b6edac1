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

// When Make_Terminal_Backend gave null although there is a terminal: what
// is wrong with its type (TERM unset, unknown, or one that cannot address
// the cursor), with a value to try. Empty when there was no terminal.
const std::string& Terminal_Problem();
// The TERM value to suggest here (inside tmux or screen, theirs).
const char* Suggested_Term();

// The wait that tells a lone Esc from the start of a key's sequence: from
// ESCDELAY (milliseconds, as ncurses programs read it), else a default that
// survives a slow link.
inline constexpr int kDefaultEscapeDelayMs = 300;
int Escape_Delay_From(const char* escdelay);

// Whether the terminfo database has an entry for the type name.
bool Terminfo_Knows(const char* name, int fd);

// A terminfo string without its delays ($<5>, $<100/>, $<2*>), for bytes
// written straight to the tty rather than through curses.
std::string Without_Padding(std::string_view cap);
}  // namespace platform
