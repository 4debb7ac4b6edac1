/*
 * Writes the player file out as text, one fixed-layout block for each player. Put_Block formats a
 * record into a buffer that must hold kMaxBlock bytes; both Write_User_Listing overloads hand it
 * to the shared listing code, so they give the same text. Print_Users adds the operator's side: it
 * opens the file, turns down an empty one, asks before overwriting, then writes and reports a
 * failure.
 */
#include "players/listing.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/file_error.h"
#include "common/file_error_window.h"
#include "common/files.h"
#include "common/listings.h"
#include "common/shell.h"
#include "platform/pc.h"
#include "players/player_file.h"
#include "tui/screen.h"
#include "tui/strutil.h"
#include "tui/windows.h"

namespace {

constexpr std::string_view kTitle = " User Print/Dump ";

// The longest block a record can give: 55 + 2, 7 + 8 + 7 + 8 + 12 + 11 + 2, 2.
constexpr std::size_t kMaxBlock = 57 + 55 + 2;

// Returns the position just past the copy, so calls chain. Room is the caller's duty: kMaxBlock
// has to cover every piece put.
char* Put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* Put_Block(char* p, const UserRecord& r) {
  p = Put(p, " User Name :  ");
  // A full 35-character name gets 6 blanks; the unsigned subtraction needs a name no longer than
  // 41.
  std::string_view name = r.UserName.View();
  p = Put(p, name);
  // Every first line is 55 characters: the name is padded to 41.
  std::size_t pad = 41 - name.size();
  std::memset(p, ' ', pad);
  p += pad;
  p = Put(p, "\r\n  On : ");
  p = Put(p, r.LastDateOn.View());
  p = Put(p, "  At : ");
  p = Put(p, r.LastTimeOn.View());
  p = Put(p, "   Scored : ");
  // Up to 11 characters: -2147483648 is the longest an int32_t gives.
  p = Put(p, Int_To_Str(r.HiScore));
  return Put(p, "\r\n\r\n");
}

}  // namespace

FileError Write_User_Listing(UserFile& file) {
  return Write_Listing(file, kUserListingName, kMaxBlock,
                       [](char* p, const auto& r) { return Put_Block(p, r); });
}

FileError Write_User_Listing(UserFile& file, const ListingSink& write) {
  return Write_Listing_To(
      file, kUserListingName, kMaxBlock, [](char* p, const auto& r) { return Put_Block(p, r); },
      write);
}

void Print_Users() {
  Clear_Status_Line();
  UserFile file(kUserFileNames);
  FileError opened = file.Open();
  if (!opened) Tell_Partial_Record(file);
  // A file without a whole player has nothing to list: as good as missing.
  if (opened || file.Record_Count() == 0) {
    (void)file.Close();
    Show_Data_File_Not_Found(5, 75, kTitle, " Zilvar User File not Found !", kUserFileNames.Data,
                             opened);
    return;
  }
  // Asked before the window is made, so a refusal leaves none to take down.
  if (File_Exists(kUserListingName) &&
      !May_Overwrite("ZilvUser.Txt already Exist do you want to over write it ?"))
    return;

  Make_Window(5, 17, 75, 21, 11, 0, 2);
  Write_Window_Title(75, 17, kTitle);
  Write_Center(19, 12, 0, " Writing ZILVAR.USR to the ASCII file : ZILVUSER.TXT ");
  platform::Present();
  FileError e = Write_User_Listing(file);
  // Only read from here: a failing close loses nothing.
  (void)file.Close();
  Clear_Status_Line();
  if (e) Show_File_Error(e);
  Remove_Window();
}
