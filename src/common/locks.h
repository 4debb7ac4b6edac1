// How long a lock on a data file is waited for when a game node holds a
// conflicting one. The editor waits very little and then says the file is
// in use; the command line sets its own wait (--wait).
#pragma once

#include <chrono>

void Set_Lock_Wait(std::chrono::milliseconds wait);
std::chrono::milliseconds Lock_Wait();
