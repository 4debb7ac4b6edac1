// A stand-in for one of the game's nodes: a separate process that opens a
// data file once and holds it open, then reads, rewrites records and
// appends through that one descriptor when told to, with or without the
// classic fcntl record locks BBS software takes. A locked write never
// waits: when the lock is refused it says so, and the test has it try
// again later, as a node would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testing_support {

class GameNode {
 public:
  enum class Locking { None, Record };  // Record: F_SETLK on the bytes written
  // Forks; the child opens `path` for reading and writing and keeps it.
  explicit GameNode(const std::string& path);
  ~GameNode();  // the child ends, its descriptor and locks with it
  GameNode(const GameNode&) = delete;
  GameNode& operator=(const GameNode&) = delete;

  bool Opened() const { return opened_; }
  std::string Read(int64_t at, std::size_t n);
  // False when the lock was refused (nothing written).
  bool Write(int64_t at, const std::string& bytes, Locking how = Locking::None);
  // At the end of the file as the node finds it; false when refused.
  bool Append(const std::string& bytes, Locking how = Locking::None);
  bool Truncate(int64_t length);
  // Takes a lock (F_RDLCK or F_WRLCK) on a range and keeps it; false when refused.
  bool Hold_Lock(short type, int64_t start, int64_t length);
  void Release_Locks();

 private:
  int64_t Ask(int op, int64_t at, int64_t length, int lock, const std::string& bytes,
              std::string* reply = nullptr);

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool opened_ = false;
};

}  // namespace testing_support
