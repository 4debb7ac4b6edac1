#include "platform/memory.h"

#include <sys/mman.h>

namespace platform {

BigBlock::BigBlock(std::size_t bytes) {
  if (bytes == 0) return;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
#ifdef MADV_HUGEPAGE
  ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint; no harm where it is refused
#endif
  data_ = p;
  size_ = bytes;
}

BigBlock::~BigBlock() {
  if (data_) ::munmap(data_, size_);
}

}  // namespace platform
