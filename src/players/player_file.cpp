/*
 * Keeps the one player record that reading and editing share, and deletes players or reports a
 * cut-off last one through the record file.
 */
#include "players/player_file.h"

#include <cstring>
#include <string>

#include "common/file_error_window.h"

UserRecord UserBuffer;

void Clear_User_Record() {
  std::memset(&UserBuffer, 0, sizeof UserBuffer);
}

FileError Delete_User(UserFile& file, int64_t drop, const UserRecord* shown) {
  // The empty callback leaves the kept records unchanged.
  return file.Rewrite_Via_Temp([](UserRecord&) {}, drop, shown);
}

void Tell_Partial_Record(UserFile& file) {
  int64_t bytes = file.Partial_Bytes();
  if (bytes == 0) return;
  Show_File_Notice(" User File ",
                   "ZILVAR.USR ends in a player cut short (" + Byte_Count(bytes) + ").",
                   "Only whole players are used; those bytes are kept as they are.");
}
