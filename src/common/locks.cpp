#include "common/locks.h"

namespace {
// Long enough for a node's own record write to finish, short enough that
// the operator never waits on a node that keeps its lock.
std::chrono::milliseconds g_wait{200};
}  // namespace

void Set_Lock_Wait(std::chrono::milliseconds wait) {
  g_wait = wait.count() < 0 ? std::chrono::milliseconds{0} : wait;
}

std::chrono::milliseconds Lock_Wait() {
  return g_wait;
}
