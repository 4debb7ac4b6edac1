/*
 * Forks a child that writes records to one file in a loop. Two pipes join the processes: closing
 * the parent's end of the first breaks the loop, and the second carries back a single int64_t.
 * Stop closes, reads, then reaps; the destructor runs it too.
 */
#include "support/busy_node.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {

BusyNode::BusyNode(const std::string& path, Work work, std::function<std::string(int64_t)> record,
                   int pause_us, int64_t at) {
  int stop[2], count[2];
  if (::pipe(stop) != 0) return;
  if (::pipe(count) != 0) {
    ::close(stop[0]);
    ::close(stop[1]);
    return;
  }
  pid_ = ::fork();
  // The child must drop its own copy of the stop pipe's write end, or the parent's close would
  // never show as a hang-up.
  if (pid_ == 0) {
    ::close(stop[1]);
    ::close(count[0]);
    int fd = ::open(path.c_str(), O_RDWR);
    int64_t n = 0;
    bool ok = fd >= 0;
    for (; ok;) {
      // The stop is a closed pipe; the pause is the poll's timeout.
      struct pollfd p {
        stop[0], POLLIN, 0
      };
      int r = ::poll(&p, 1, 0);
      // A hang-up counts here though only POLLIN was asked for.
      if (r > 0) break;
      const std::string bytes = record(n);
      off_t where = static_cast<off_t>(at);
      if (work == Work::Append) {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
          ok = false;
          break;
        }
        where = st.st_size;
      }
      if (::pwrite(fd, bytes.data(), bytes.size(), where) != static_cast<ssize_t>(bytes.size())) {
        ok = false;
        break;
      }
      ++n;
      if (pause_us > 0) ::usleep(static_cast<useconds_t>(pause_us));
    }
    int64_t result = ok ? n : -1;
    (void)!::write(count[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(stop[0]);
  ::close(count[1]);
  stop_ = stop[1];
  count_ = count[0];
}

int64_t BusyNode::Stop() {
  // A second call, such as the destructor's, returns the stored count.
  if (pid_ <= 0) return written_;
  ::close(stop_);
  stop_ = -1;
  int64_t n = -1;
  ssize_t r;
  while ((r = ::read(count_, &n, sizeof n)) < 0 && errno == EINTR) {
  }
  // A child that died before reporting gives end of file, so r is 0 and the result -1.
  if (r != sizeof n) n = -1;
  ::close(count_);
  count_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  written_ = n;
  return n;
}

BusyNode::~BusyNode() {
  (void)Stop();
}

}  // namespace testing_support
