// The player record and ZILVAR.USR: a bare sequence of 200-byte records in
// the current directory, written by the game and shared with its nodes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file_error.h"
#include "common/record_file.h"
#include "common/record_search.h"
#include "common/short_string.h"

// HiScore is kept as the native integer so a form can be bound to it; the
// file holds it little-endian, which is what the native layout must be.
static_assert(std::endian::native == std::endian::little);

struct UserRecord {
  ShortString<35> UserName;
  int32_t HiScore;            // the editor takes 0 to 999999999
  ShortString<8> LastDateOn;  // MM-DD-YY when made here; never parsed
  ShortString<8> LastTimeOn;  // HH:MM:SS when made here; never parsed
  uint8_t GameData[142];      // the game's own: never read or changed by themselves
};
static_assert(sizeof(UserRecord) == 200);
static_assert(offsetof(UserRecord, UserName) == 0);
static_assert(offsetof(UserRecord, HiScore) == 36);
static_assert(offsetof(UserRecord, LastDateOn) == 40);
static_assert(offsetof(UserRecord, LastTimeOn) == 49);
static_assert(offsetof(UserRecord, GameData) == 58);

// The text Find looks in: the name.
inline constexpr SearchField kUserSearchFields[] = {{offsetof(UserRecord, UserName), 35}};

inline constexpr RecordFileNames kUserFileNames{"ZILVAR.USR", "ZILVAR.JNL"};
inline constexpr std::string_view kUserListingName = "ZILVUSER.TXT";

using UserFile = RecordFile<UserRecord>;

// The shared record buffer the editor and the listing fill by reading.
extern UserRecord UserBuffer;
// All 200 bytes of UserBuffer to zero: every field empty, no game data.
void Clear_User_Record();

// Rebuilds ZILVAR.USR in place without record `drop`; every other record
// goes along byte for byte. On a failure the file is as it was. With shown,
// record `drop` must still be those bytes, or nothing is changed.
[[nodiscard]] FileError Delete_User(UserFile& file, int64_t drop,
                                    const UserRecord* shown = nullptr);

// Tells the operator once when ZILVAR.USR ends in a record cut short.
void Tell_Partial_Record(UserFile& file);
