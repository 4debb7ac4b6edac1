// Runs a piece of a test in a child process, so that a limit set there, a
// crash or a kill stays there.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// A child that outlives this is stuck: it is killed, and the test fails on
// its status rather than hanging.
inline constexpr std::chrono::seconds kChildTimeout{300};

// f's answer as the child's exit status (98 when it threw), or minus the
// signal that ended it. kill_after: the child is killed that long after it
// starts (a crash at a moment of the test's choosing).
inline int In_Child(const std::function<int()>& f, std::chrono::microseconds kill_after = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = f();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  if (pid < 0) return 97;
  if (kill_after.count() > 0) {
    std::this_thread::sleep_for(kill_after);
    ::kill(pid, SIGKILL);
  }
  const auto deadline = std::chrono::steady_clock::now() + kChildTimeout;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return 96;
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace testing_support
