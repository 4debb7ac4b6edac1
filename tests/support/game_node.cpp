/*
 * Forks a child process that opens a data file once and works on it by request, so the fcntl locks
 * it takes belong to another process and conflict with those of the test. Reads, writes,
 * truncation and locking all go through Ask, which sends a Command and its bytes down one pipe and
 * then blocks until the loop in Serve answers on the other. Requests are therefore handled one at
 * a time, in the order sent. The child keeps its descriptor until the request pipe reaches end of
 * file.
 */
#include "support/game_node.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace testing_support {

namespace {

enum Op { kOpen, kRead, kWrite, kAppend, kTruncate, kHold, kRelease };

// Crosses the pipe as raw memory, which works because both ends are the same forked program. Ask
// fills it by position, so the order of the fields matters.
struct Command {
  int32_t Op;
  // A flag for kWrite and kAppend, nonzero to lock; for kHold it is the lock type itself.
  int32_t Lock;
  int64_t At;
  int64_t Length;
  int64_t Bytes;  // how many bytes follow
};

bool Full_Read(int fd, void* p, std::size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    ssize_t r = ::read(fd, c, n);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the other end has closed, so a message cut short counts as a failure.
    if (r <= 0) return false;
    c += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool Full_Write(int fd, const void* p, std::size_t n) {
  const auto* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t w = ::write(fd, c, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The classic per-process lock a node takes; never waits.
bool Set_Lock(int fd, short type, int64_t start, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  return ::fcntl(fd, F_SETLK, &fl) == 0;
}

[[noreturn]] void Serve(const std::string& path, int in, int out) {
  int fd = ::open(path.c_str(), O_RDWR);
  for (;;) {
    Command c{};
    // End of file here is the normal way out. _exit skips the exit handlers and unflushed stdio
    // buffers that fork copied from the parent.
    if (!Full_Read(in, &c, sizeof c)) ::_exit(0);
    std::string bytes(static_cast<std::size_t>(c.Bytes), '\0');
    if (c.Bytes > 0 && !Full_Read(in, bytes.data(), bytes.size())) ::_exit(0);
    int64_t result = -1;
    std::string reply;
    switch (c.Op) {
      case kOpen:
        // The open was tried before the loop; this only reports how it went.
        result = fd >= 0 ? 0 : -1;
        break;
      case kRead: {
        reply.resize(static_cast<std::size_t>(c.Length));
        ssize_t r = ::pread(fd, reply.data(), reply.size(), static_cast<off_t>(c.At));
        // Cut to what was really read: asking for 200 bytes with 126 left replies with 126, and
        // asking past the end replies with none.
        reply.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
        result = static_cast<int64_t>(reply.size());
        break;
      }
      case kWrite:
      case kAppend: {
        int64_t at = c.At;
        if (c.Op == kAppend) {
          struct stat st;
          ::fstat(fd, &st);
          at = st.st_size;
        }
        // A lock length of 0 reaches to the end of the file however far it grows, which covers an
        // append; a write of 126 bytes at 252 locks just bytes 252 to 377.
        bool locked =
            c.Lock == 0 ||
            Set_Lock(fd, F_WRLCK, at, c.Op == kAppend ? 0 : static_cast<int64_t>(bytes.size()));
        if (locked) {
          ssize_t w = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
          result = w == static_cast<ssize_t>(bytes.size()) ? 1 : -1;
          if (c.Lock != 0)
            Set_Lock(fd, F_UNLCK, at, c.Op == kAppend ? 0 : static_cast<int64_t>(bytes.size()));
        } else {
          result = 0;
        }
        break;
      }
      case kTruncate:
        result = ::ftruncate(fd, static_cast<off_t>(c.At)) == 0 ? 1 : -1;
        break;
      case kHold:
        result = Set_Lock(fd, static_cast<short>(c.Lock), c.At, c.Length) ? 1 : 0;
        break;
      case kRelease:
        // Start 0 with length 0 spans the whole file, so every lock the child holds on it goes at
        // once.
        result = Set_Lock(fd, F_UNLCK, 0, 0) ? 1 : 0;
        break;
    }
    int64_t n = static_cast<int64_t>(reply.size());
    // Result, length, then bytes: Ask reads them back in this same order.
    if (!Full_Write(out, &result, sizeof result) || !Full_Write(out, &n, sizeof n) ||
        !Full_Write(out, reply.data(), reply.size()))
      ::_exit(0);
  }
}

}  // namespace

GameNode::GameNode(const std::string& path) {
  int down[2], up[2];
  if (::pipe(down) != 0) return;
  if (::pipe(up) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    Serve(path, down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  to_ = down[1];
  from_ = up[0];
  // This first exchange waits for the child's open, so Opened() is settled when the constructor
  // returns.
  opened_ = pid_ > 0 && Ask(kOpen, 0, 0, 0, {}) == 0;
}

GameNode::~GameNode() {
  // Must come before the wait below, since the child leaves its loop on end of file.
  if (to_ >= 0) ::close(to_);
  if (from_ >= 0) ::close(from_);
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

int64_t GameNode::Ask(int op, int64_t at, int64_t length, int lock, const std::string& bytes,
                      std::string* reply) {
  Command c{op, lock, at, length, static_cast<int64_t>(bytes.size())};
  if (!Full_Write(to_, &c, sizeof c) || !Full_Write(to_, bytes.data(), bytes.size())) return -1;
  int64_t result = -1, n = 0;
  if (!Full_Read(from_, &result, sizeof result) || !Full_Read(from_, &n, sizeof n)) return -1;
  std::string r(static_cast<std::size_t>(n), '\0');
  if (n > 0 && !Full_Read(from_, r.data(), r.size())) return -1;
  if (reply) *reply = std::move(r);
  return result;
}

std::string GameNode::Read(int64_t at, std::size_t n) {
  std::string r;
  Ask(kRead, at, static_cast<int64_t>(n), 0, {}, &r);
  return r;
}

bool GameNode::Write(int64_t at, const std::string& bytes, Locking how) {
  // Only 1 is success, so a refused lock (0) and a failed or short write (-1) both give false.
  return Ask(kWrite, at, 0, how == Locking::Record, bytes) == 1;
}

bool GameNode::Append(const std::string& bytes, Locking how) {
  return Ask(kAppend, 0, 0, how == Locking::Record, bytes) == 1;
}

bool GameNode::Truncate(int64_t length) {
  return Ask(kTruncate, length, 0, 0, {}) == 1;
}

bool GameNode::Hold_Lock(short type, int64_t start, int64_t length) {
  return Ask(kHold, start, length, type, {}) == 1;
}

void GameNode::Release_Locks() {
  Ask(kRelease, 0, 0, 0, {});
}

}  // namespace testing_support
