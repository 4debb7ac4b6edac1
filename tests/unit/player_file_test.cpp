/*
 * Checks the 200-byte player record and the file that holds such records, both through UserFile
 * and as raw bytes on disk. A test lays down a file, opens it, reads, writes or deletes by record
 * index, then compares the bytes that are left. The file calls return an error value that tests
 * false on success, hence ASSERT_FALSE around them. Deleting goes through a journal, ZILVAR.JNL,
 * which must be gone afterwards whether the delete succeeded or was undone.
 */
#include "players/player_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/dosfile.h"
#include "support/machine.h"
#include "support/players.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FolderTest;
using testing_support::User;

// Takes the raw memory of the record, so bytes beyond a string's current length are compared too.
std::string Bytes(const UserRecord& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

class PlayerFileTest : public FolderTest {};

// A name of 35 characters fills its field: length byte at 0, text at 1 to 35, score at 36 to 39.
// 999999999 is 0x3B9AC9FF, stored low byte first as FF C9 9A 3B. The date follows at 40 with its
// own length byte, 8.
TEST_F(PlayerFileTest, AScoreIsFourBytesLittleEndianDirectlyAfterAFullName) {
  UserRecord r{};
  r.UserName.Assign(std::string(35, 'N'));
  r.HiScore = 999999999;
  r.LastDateOn.Assign("10-24-94");
  Write_File("ZILVAR.USR", "");
  UserFile f(kUserFileNames);
  ASSERT_FALSE(f.Open());
  ASSERT_FALSE(f.Write(r));
  ASSERT_FALSE(f.Close());
  std::string bytes = Read_File("ZILVAR.USR");
  ASSERT_EQ(bytes.size(), 200u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 35);
  EXPECT_EQ(bytes.substr(1, 35), std::string(35, 'N'));  // no terminator
  EXPECT_EQ(bytes.substr(36, 4), "\xFF\xC9\x9A\x3B");
  EXPECT_EQ(bytes.substr(40, 9), std::string("\x08"
                                             "10-24-94"));

  // And back: the fixture's record reads as the same fields.
  Write_File("ZILVAR.USR", User(std::string(35, 'N'), 999999999) + User("Anne", -1));
  // The same UserFile is opened again after Close and must read the new contents from the first
  // record.
  ASSERT_FALSE(f.Open());
  ASSERT_FALSE(f.Read_Next(r));
  EXPECT_EQ(r.UserName.View(), std::string(35, 'N'));
  EXPECT_EQ(r.HiScore, 999999999);
  ASSERT_FALSE(f.Read_Next(r));
  EXPECT_EQ(r.UserName.View(), "Anne");
  EXPECT_EQ(r.HiScore, -1);
  EXPECT_EQ(r.LastTimeOn.View(), "13:15:00");
  EXPECT_TRUE(f.End_Of_File());
}

TEST_F(PlayerFileTest, EditingARecordInPlaceLeavesTheGameBytesAlone) {
  const std::string a = User("Anne", 5, "01-01-95", "00:00:01", 7), b = User("Bob", 6, "", "", 99);
  Write_File("zilvar.usr", a + b);
  UserFile f(kUserFileNames);
  ASSERT_FALSE(f.Open());
  UserRecord r;
  // Seek takes a record index, so 1 is Bob. Reading him moves the position past his record, so a
  // second Seek is needed before the write; without it the write would not replace him and the
  // file would not stay at 400 bytes.
  ASSERT_FALSE(f.Seek(1));
  ASSERT_FALSE(f.Read_Next(r));
  r.UserName.Assign("Robert the Bruce");
  r.HiScore = 123456;
  ASSERT_FALSE(f.Seek(1));
  ASSERT_FALSE(f.Write(r));
  ASSERT_FALSE(f.Close());
  std::string bytes = Read_File("zilvar.usr");
  ASSERT_EQ(bytes.size(), 400u);
  EXPECT_EQ(bytes.substr(0, 200), a);
  // Name (36 bytes), score (4), date (9) and time (9) end at offset 58. The other 142 bytes of
  // Bob's record, 258 to 399 in the file, must survive the edit.
  EXPECT_EQ(bytes.substr(258, 142), b.substr(58));
  EXPECT_EQ(testing_support::Name_Of(bytes, 1), "Robert the Bruce");
  EXPECT_EQ(testing_support::Score_Of(bytes, 1), 123456);
  EXPECT_FALSE(fs::exists("ZILVAR.USR"));  // the file that was there, under its own name
}

TEST_F(PlayerFileTest, DeletingKeepsEveryOtherRecordByteForByte) {
  const std::string a = User("Anne", 1, "a", "b", 1), b = User("Bob", 2, "c", "d", 2),
                    c = User("Cy", 3, "e", "f", 3);
  struct Case {
    std::string file;
    int64_t drop;
    std::string after;
  } cases[] = {
      {a, 0, ""},
      {a + b + c, 1, a + c},
      {a + b + c, 0, b + c},
      {a + b + c, 2, a + b},
      {a + b + "tail", 0, b + "tail"},  // a player cut short goes along unchanged
  };
  for (const auto& k : cases) {
    Write_File("ZILVAR.USR", k.file);
    UserFile f(kUserFileNames);
    ASSERT_FALSE(f.Open());
    ASSERT_FALSE(Delete_User(f, k.drop));
    EXPECT_TRUE(f.Is_Open());
    // Whole records count, a cut-off tail does not: dropping record 0 of the last case leaves 204
    // bytes, and 204 / 200 gives 1.
    EXPECT_EQ(f.Record_Count(), static_cast<int64_t>(k.after.size() / 200));
    ASSERT_FALSE(f.Close());
    EXPECT_EQ(Read_File("ZILVAR.USR"), k.after) << k.drop;
    EXPECT_FALSE(fs::exists("ZILVAR.JNL"));
  }
  ASSERT_TRUE(fs::exists("ZILVAR.USR"));
}

// Each pass makes a different system call fail during the delete. Wherever it stops, both records
// must be back in place, the journal gone and the handle still usable.
TEST_F(PlayerFileTest, AFailedDeleteLeavesTheFileAsItWas) {
  const std::string file = User("Anne", 1) + User("Bob", 2);
  for (auto call : {platform::dos::Call::Write, platform::dos::Call::Fsync,
                    platform::dos::Call::Truncate, platform::dos::Call::Rename}) {
    Write_File("ZILVAR.USR", file);
    UserFile f(kUserFileNames);
    ASSERT_FALSE(f.Open());
    // Armed after Open so that the failure falls inside Delete_User, and cleared before the checks
    // so that it cannot reach their own file calls.
    platform::dos::Inject_Fault(call, 1, ENOSPC);
    FileError e = Delete_User(f, 0);
    platform::dos::Clear_Faults();
    EXPECT_TRUE(e.Failed());
    EXPECT_EQ(e.Code, ENOSPC);
    EXPECT_TRUE(f.Is_Open());
    EXPECT_EQ(f.Record_Count(), 2);
    EXPECT_EQ(Read_File("ZILVAR.USR"), file);
    EXPECT_FALSE(fs::exists("ZILVAR.JNL"));
  }
}

TEST_F(PlayerFileTest, ADeleteKeepsTheLinkAndModeAndNeverFollowsAPlantedTemporary) {
  const std::string a = User("Anne", 1), b = User("Bob", 2);
  fs::create_directory("bbs");
  Write_File("bbs/players.dat", a + b);
  fs::permissions("bbs/players.dat",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("bbs/players.dat", "Zilvar.Usr");
  fs::create_hard_link("bbs/players.dat", "bbs/backup.dat");
  // stat follows symbolic links and gives the number of the file itself. An equal number before
  // and after shows that the file was rewritten in place, not replaced by a new one, which would
  // also cut off the hard link.
  const auto inode = [](const char* p) {
    struct stat st;
    return ::stat(p, &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode("bbs/players.dat");
  UserFile f(kUserFileNames);
  ASSERT_FALSE(f.Open());
  // The journal lives beside the file the link points to, and goes.
  Write_File("victim", "precious");
  // The target is resolved from the link's own folder, so ../victim is the file written above.
  // EEXIST is the POSIX error for a name that must be new but is taken, even by a link.
  fs::create_symlink("../victim", "bbs/ZILVAR.JNL");
  FileError planted = Delete_User(f, 0);
  EXPECT_EQ(planted.Code, EEXIST) << "a planted journal link must stop the delete";
  EXPECT_EQ(Read_File("bbs/players.dat"), a + b);
  EXPECT_EQ(Read_File("victim"), "precious");
  fs::remove("bbs/ZILVAR.JNL");
  ASSERT_FALSE(Delete_User(f, 0));
  ASSERT_FALSE(f.Close());
  EXPECT_TRUE(fs::is_symlink("Zilvar.Usr"));
  EXPECT_EQ(Read_File("bbs/players.dat"), b);
  EXPECT_EQ(Read_File("bbs/backup.dat"), b) << "a hard link sees the same file";
  EXPECT_EQ(inode("bbs/players.dat"), before);
  EXPECT_EQ(fs::status("bbs/players.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // symlink_status looks at the link itself, so a leftover link with no target would be noticed as
  // well.
  EXPECT_FALSE(fs::exists(fs::symlink_status("bbs/ZILVAR.JNL")));
  EXPECT_FALSE(fs::exists("ZILVAR.USR"));  // no upper-case twin
}

TEST_F(PlayerFileTest, TheSharedBufferClearsToZeros) {
  // Filled with a non-zero pattern first, so the zeros can only come from the clear.
  std::memset(&UserBuffer, 0xAB, sizeof UserBuffer);
  Clear_User_Record();
  EXPECT_EQ(Bytes(UserBuffer), std::string(200, '\0'));
}

}  // namespace
