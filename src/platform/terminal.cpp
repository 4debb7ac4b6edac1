#include "platform/terminal.h"

namespace platform {
std::unique_ptr<Backend> Make_Terminal_Backend() { return nullptr; }
}  // namespace platform
