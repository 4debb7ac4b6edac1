/*
 * Answers questions about data files by name and words the data folder for messages. Lookups go
 * through the platform's DOS file layer, and No_File_Here builds its notice on Data_Folder_Shown.
 */
#include "common/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
  // Longer files are reported as 2147483647, so the result never wraps to a negative that reads as
  // failure.
  if (length > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(length);
}

namespace {
bool folder_named = false;
}

std::string Data_Folder_Shown() {
  struct stat here, pwd;
  const char* shell = std::getenv("PWD");
  if (shell && shell[0] == '/' && ::stat(".", &here) == 0 && ::stat(shell, &pwd) == 0 &&
      here.st_dev == pwd.st_dev && here.st_ino == pwd.st_ino)
    return shell;
  // Doubled while getcwd says ERANGE: 256, 512, 1024 and so on.
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

std::string No_File_Here(std::string_view name, std::size_t width) {
  const std::string rest = ": no " + std::string(name) + " here";
  std::string folder = Data_Folder_Shown();
  if (width < rest.size() + 4) return rest.substr(2, width);
  // With width 30, the 21 characters of ": no PUZZLES.FIL here" leave 9 for the folder, so
  // /srv/bbs/zilvar becomes ...zilvar. Below 25 the folder has already been dropped.
  if (folder.size() + rest.size() > width)
    folder = "..." + folder.substr(folder.size() - (width - rest.size() - 3));
  return folder + rest;
}

void Set_Data_Folder_Named(bool named) {
  folder_named = named;
}

bool Data_Folder_Named() {
  return folder_named;
}
