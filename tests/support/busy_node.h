// A game node that does not lock, kept busy: a separate process that
// appends a numbered record at the end it finds (the length, then a write
// there, as a DOS door does) or rewrites one record in place, over and
// over, until it is stopped. It says how many it wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace testing_support {

class BusyNode {
 public:
  enum class Work { Append, Rewrite };
  // record(n): the bytes of the node's nth write (n from 0). The child
  // waits `pause_us` between writes; rewrites go to byte `at`.
  BusyNode(const std::string& path, Work work, std::function<std::string(int64_t)> record,
           int pause_us, int64_t at = 0);
  ~BusyNode();
  BusyNode(const BusyNode&) = delete;
  BusyNode& operator=(const BusyNode&) = delete;
  // Ends the node and waits for it (a few milliseconds at most): how many
  // records it wrote, or -1 when it failed.
  int64_t Stop();

 private:
  pid_t pid_ = -1;
  int stop_ = -1, count_ = -1;
  int64_t written_ = -1;
};

}  // namespace testing_support
