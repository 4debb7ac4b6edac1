// The real machine: a terminal through ncursesw.
#pragma once

#include <memory>

#include "platform/pc.h"

namespace platform {
// Takes over the terminal (and installs the signal handlers that give it
// back on SIGTERM, SIGHUP and crashes). Null when stdin/stdout is no terminal.
std::unique_ptr<Backend> Make_Terminal_Backend();
}  // namespace platform
