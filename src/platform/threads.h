// Work shared out over the process's few helper threads: one pool, started
// when first wanted, its threads waiting on a mutex and condition
// variables. A machine that cannot start a thread still gets the work
// done: the caller does it. A wait for a helper is bounded: a helper that
// goes a whole bound without finishing a piece is given up on, never waited
// for without end.
//
// What a piece given up on may still touch: it goes on running, and may
// come back to its memory much later. Whoever gives a piece up keeps
// alive (or never frees) all it touches; the pool's own state for it is
// shared with it and lives as long as it does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// How long a wait for a helper goes without it finishing anything before
// it gives up: generous, since only a thread that no longer runs takes so
// long. Tests set a short one.
std::chrono::milliseconds Wait_Bound();
void Set_Wait_Bound(std::chrono::milliseconds bound);

// The most helper threads the pool starts.
std::size_t Pool_Threads();
// Tests: the pool as a machine without threads sees it (false: as usual).
void Set_No_Helpers(bool none);

// Pieces of work handed to the pool and waited for together. A piece not
// yet started when the group is waited for (or given up) never starts:
// the caller must do that work itself, which is how every user here is
// built (helpers claim parts of the work; the caller claims them too).
class TaskGroup {
 public:
  TaskGroup();
  ~TaskGroup();  // Wait(), unless waited for or given up already
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Queues `piece` for a helper; false when no helper can be had at all.
  bool Run(std::function<void()> piece);
  // Whether a piece has started on a helper so far.
  bool Any_Started() const;
  // Pieces not started are dropped; the ones running are waited for.
  // False when a bound goes by without one of them ending: those are given
  // up on (see above), and the group is done with. Once all have ended,
  // the first exception a piece threw (std::bad_alloc, say) is thrown
  // here; the destructor waits the same way but throws nothing.
  [[nodiscard]] bool Wait();
  // Done with without waiting: what is running is left to end on its own
  // (its caller vouches for what it touches).
  void Give_Up();

  struct State;

 private:
  bool Wait_All();
  std::shared_ptr<State> state_;
  bool done_ = false;
};

// Waits on `cv` (with `lock` held) until ready() holds, for as long as
// progress() keeps changing at least once a bound; false when a whole bound
// goes by without either.
template <class Ready, class Progress>
bool Wait_With_Progress(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        const Ready& ready, const Progress& progress) {
  for (;;) {
    const auto seen = progress();
    if (cv.wait_for(lock, Wait_Bound(), [&] { return ready() || progress() != seen; })) {
      if (ready()) return true;
      continue;
    }
    return false;
  }
}

// Stops the process with a line on standard error: a helper working on
// the caller's own memory did not end within the bound, and returning
// would free that memory under it. The locks go with the process, and a
// rebuild cut short is put back from its journal at the next start.
[[noreturn]] void Helper_Lost(const char* what);

// Runs work(t) once for each t below `threads` (at least once, for t = 0):
// the pool's helpers and the caller take the t's in turn, so a piece no
// helper has started is done by the caller, never waited for.
template <class Work>
void On_Threads(std::size_t threads, const Work& work) {
  const std::size_t n = threads == 0 ? 1 : threads;
  if (n == 1) return work(0);
  std::atomic<std::size_t> next{0};
  auto take = [&next, n, &work] {
    for (std::size_t t; (t = next.fetch_add(1)) < n;) work(t);
  };
  TaskGroup group;
  for (std::size_t t = 1; t < n; ++t)
    if (!group.Run(take)) break;
  take();
  if (!group.Wait()) Helper_Lost("a helper thread sharing out work");
}

}  // namespace platform
