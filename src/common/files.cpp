#include "common/files.h"

#include <cerrno>
#include <limits>

#include "platform/dosfile.h"

bool File_Exists(std::string_view name) {
  return !platform::dos::Find_Entry(name).empty();
}

int32_t File_Size_Bytes(std::string_view name) {
  platform::dos::File f;
  // A file that may be read but not written still has a length.
  int e = platform::dos::Open_Shared(name, f);
  if (e == EACCES || e == EROFS || e == EPERM) e = platform::dos::Open_For_Reading(name, f);
  if (e != 0) return -1;
  int64_t length = 0;
  if (platform::dos::Length(f, length) != 0) return -1;
  if (length > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(length);
}
