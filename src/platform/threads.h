// Work shared out over a few threads of the caller's, where the OS gives
// them: a machine that cannot start one still gets the work done.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// Runs work(t) for each t below `threads`, on threads of their own but
// for the first; on this one too where another cannot be had.
template <class Work>
void On_Threads(std::size_t threads, const Work& work) {
  std::vector<std::jthread> others;
  try {
    for (std::size_t t = 1; t < threads; ++t) others.emplace_back(work, t);
  } catch (const std::system_error&) {
  }
  work(0);
  for (std::size_t t = others.size() + 1; t < threads; ++t) work(t);
}

}  // namespace platform
