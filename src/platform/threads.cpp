#include "platform/threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

struct TaskGroup::State {
  std::mutex Mutex;
  std::condition_variable Ended;
  std::size_t Running = 0;
  std::size_t Finished = 0;  // pieces ended: the progress a wait looks for
  bool Started = false;
  bool Closed = false;        // pieces not started by now never start
  std::exception_ptr Thrown;  // the first piece's exception: its waiter's
};

namespace {

std::atomic<int64_t> g_bound_ms{60'000};
std::atomic<bool> g_no_helpers{false};

// The process's helper threads, started as pieces come while none is
// idle. Never destroyed: a helper may still run as the process exits.
class Pool {
 public:
  static Pool& Get() {
    static Pool* const pool = [] {
      auto* p = new Pool;
      ::pthread_atfork(Before_Fork, After_Fork_Parent, After_Fork_Child);
      return p;
    }();
    return *pool;
  }

  bool Submit(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (g_no_helpers.load()) return false;
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_ < Pool_Threads()) {
      try {
        std::thread([this] { Work(); }).detach();
        ++threads_;
        ++idle_;
      } catch (const std::exception&) {  // no thread, or no memory for one
        if (threads_ == 0) {
          jobs_.pop_back();
          return false;  // no helper at all: the caller does it
        }
      }
    }
    wake_.notify_one();
    return true;
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // An idle helper: nobody waits for it.
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      --idle_;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      ++idle_;
    }
  }

  // A child process has none of the helpers: it starts its own.
  static void Before_Fork() { Get().mutex_.lock(); }
  static void After_Fork_Parent() { Get().mutex_.unlock(); }
  static void After_Fork_Child() {
    Pool& p = Get();
    p.threads_ = p.idle_ = 0;
    p.jobs_.clear();
    p.mutex_.unlock();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0, idle_ = 0;
};

}  // namespace

std::chrono::milliseconds Wait_Bound() {
  return std::chrono::milliseconds(g_bound_ms.load(std::memory_order_relaxed));
}

void Set_Wait_Bound(std::chrono::milliseconds bound) {
  g_bound_ms.store(bound.count(), std::memory_order_relaxed);
}

// At least four, so that a writer's or a progress line's helper, which
// lives as long as its work, leaves room for the others on a small machine.
std::size_t Pool_Threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 15);
}

void Set_No_Helpers(bool none) {
  g_no_helpers.store(none);
}

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
  if (!done_) (void)Wait_All();
}

bool TaskGroup::Run(std::function<void()> piece) {
  if (done_) return false;
  auto job = [s = state_, piece = std::move(piece)]() mutable {
    {
      std::lock_guard<std::mutex> lock(s->Mutex);
      if (s->Closed) return;
      ++s->Running;
      s->Started = true;
    }
    std::exception_ptr thrown;
    try {
      piece();
    } catch (...) {
      thrown = std::current_exception();  // a helper has nobody to throw to
    }
    piece = nullptr;  // what it holds goes before the group hears it ended
    {
      std::lock_guard<std::mutex> lock(s->Mutex);
      --s->Running;
      ++s->Finished;
      if (thrown && !s->Thrown) s->Thrown = std::move(thrown);
    }
    s->Ended.notify_all();
  };
  return Pool::Get().Submit(std::move(job));
}

bool TaskGroup::Any_Started() const {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  return state_->Started;
}

bool TaskGroup::Wait_All() {
  std::unique_lock<std::mutex> lock(state_->Mutex);
  state_->Closed = true;
  done_ = true;
  State& s = *state_;
  return Wait_With_Progress(
      s.Ended, lock, [&s] { return s.Running == 0; }, [&s] { return s.Finished; });
}

bool TaskGroup::Wait() {
  if (!Wait_All()) return false;
  // Every piece has ended: what one threw touches nothing still running.
  std::exception_ptr thrown;
  {
    std::lock_guard<std::mutex> lock(state_->Mutex);
    thrown = std::exchange(state_->Thrown, nullptr);
  }
  if (thrown) std::rethrow_exception(thrown);
  return true;
}

void TaskGroup::Give_Up() {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Closed = true;
  done_ = true;
}

void Helper_Lost(const char* what) {
  std::fprintf(stderr,
               "krovnest: %s did not finish within %lld s; the program stops here (a rebuild cut "
               "short is put back from its journal at the next start)\n",
               what, static_cast<long long>(Wait_Bound().count() / 1000));
  std::abort();
}

}  // namespace platform
