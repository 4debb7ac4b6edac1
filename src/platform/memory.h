// Large blocks of memory for whole files held at once (the sort). Taken
// straight from the OS in big pages where it offers them: fewer faults while
// the file is read in, fewer TLB misses while its records are visited in
// sorted order.
#pragma once

#include <cstddef>

namespace platform {

class BigBlock {
 public:
  explicit BigBlock(std::size_t bytes);  // Data() is null when there is not enough memory
  ~BigBlock();
  BigBlock(const BigBlock&) = delete;
  BigBlock& operator=(const BigBlock&) = delete;

  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
