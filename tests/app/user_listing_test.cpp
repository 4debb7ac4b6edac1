/*
 * Runs the player listing, which turns ZILVAR.USR into the text file ZILVUSER.TXT, and checks the
 * text, the screens and what stays behind when it fails. Print() wraps the call: it paints a
 * backdrop, lets the listing run on keys queued beforehand and demands the same screen back. A
 * test therefore sets up files and keys first and looks at files, beeps and recorded screens
 * afterwards. The keys must match the windows that wait for one, since Print() also fails on a key
 * left unread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/dosfile.h"
#include "players/listing.h"
#include "support/expected.h"
#include "support/listing_question.h"
#include "support/machine.h"
#include "support/players.h"
#include "support/puzzles.h"
#include "tui/windows.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FolderTest;
using testing_support::KeyScreens;
using testing_support::User;

class UserListingTest : public testing_support::ListingFolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    KeyScreens::Start();
  }
  // Runs the listing over a backdrop and checks that the screen came back
  // exactly (nothing left on row 17 either); the status row is blank, as the
  // listing leaves it.
  void Print() {
    // Gives rows 1 to 24 a letter of their own, b to y, so a row put back in the wrong place
    // differs as well as one not put back at all.
    for (int row = 1; row <= 24; ++row)
      Write_At(1, row, static_cast<uint8_t>(row % 16), 1,
               std::string(80, static_cast<char>('a' + row)));
    Write_At(1, 25, 7, 0, std::string(80, ' '));
    auto before = Snapshot();
    Print_Users();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Window_Count(), 0);
    EXPECT_EQ(machine().Remaining(), 0u) << "keys left unread";
  }
};

TEST_F(UserListingTest, ThreeLinesAPlayerWithTheNamePaddedTo41) {
  std::string damaged = User("Ignored", 42, "", "");
  damaged[0] = static_cast<char>(250);  // a length byte beyond the name's 35
  std::memset(&damaged[1], 'Q', 35);
  // Each name is filled to 41 columns: Anne and 37 blanks, or 35 letters and 6. The damaged record
  // claims 250 characters but lists its 35, so the length byte is capped before use and the score
  // behind the name is still read as 42.
  struct Case {
    std::string record, block;
  } cases[] = {
      {User("Anne", 0, "10-24-94", "13:15:00"),
       " User Name :  Anne" + std::string(37, ' ') +
           "\r\n  On : 10-24-94  At : 13:15:00   Scored : 0\r\n\r\n"},
      {User(std::string(35, 'N'), 999999999, "12-31-99", "23:59:59"),
       " User Name :  " + std::string(35, 'N') + std::string(6, ' ') +
           "\r\n  On : 12-31-99  At : 23:59:59   Scored : 999999999\r\n\r\n"},
      {User("", -7, "", ""),
       " User Name :  " + std::string(41, ' ') + "\r\n  On :   At :    Scored : -7\r\n\r\n"},
      {User("Bo", 12, "yesterday", "noonish"),  // whatever the game wrote (cut to 8)
       " User Name :  Bo" + std::string(39, ' ') +
           "\r\n  On : yesterda  At : noonish   Scored : 12\r\n\r\n"},
      {damaged, " User Name :  " + std::string(35, 'Q') + std::string(6, ' ') +
                    "\r\n  On :   At :    Scored : 42\r\n\r\n"},
  };
  std::string file, listing;
  for (const auto& c : cases) {
    file += c.record;
    listing += c.block;
  }
  Write_File("ZILVAR.USR", file);
  Print();
  std::string text = Read_File("ZILVUSER.TXT");
  EXPECT_EQ(text, listing);
  // Every first line is 55 characters.
  for (std::size_t at = 0; at < text.size(); at = text.find("\r\n\r\n", at) + 4)
    EXPECT_EQ(text.find("\r\n", at) - at, 55u);
  EXPECT_EQ(Read_File("ZILVAR.USR"), file);
  EXPECT_EQ(Beeps(), 0);  // no question when there was no listing yet
  EXPECT_GT(machine().Presents, 0);
  EXPECT_TRUE(testing_support::Listing_Temps(".", "ZILVUSER.TXT").empty());
  EXPECT_TRUE(KeyScreens::Log().empty());  // and no wait for a key
}

TEST_F(UserListingTest, AskingBeforeOverwritingAnExistingListing) {
  Write_File("ZILVAR.USR", User("Anne", 1));
  Expect_Overwrite_Question("ZilvUser.txt", "ZILVUSER.TXT",
                            "ZilvUser.Txt already Exist do you want to over write it ?",
                            [this] { Print(); });
}

TEST_F(UserListingTest, AMissingOrEmptyPlayerFileIsReportedAndNothingIsWritten) {
  struct Case {
    const char* name;
    bool exists;
    std::string bytes;
  } cases[] = {{"missing", false, ""},
               {"empty", true, ""},
               {"no whole player", true, std::string(150, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("ZILVAR.USR");
    if (c.exists) Write_File("ZILVAR.USR", c.bytes);
    Write_File("ZILVUSER.TXT", "keep me");
    KeyScreens::Start();
    machine_->Tones.clear();
    if (!c.bytes.empty()) machine().Key(' ');  // the notice of a player cut short
    machine().Key(' ');
    Print();
    EXPECT_EQ(Read_File("ZILVUSER.TXT"), "keep me");
    EXPECT_EQ(Read_File("ZILVAR.USR"), c.bytes);
    // A missing and an empty file both compare as "" above; this tells them apart and shows that
    // none was created.
    EXPECT_EQ(fs::exists("ZILVAR.USR"), c.exists);
    ASSERT_FALSE(KeyScreens::Log().empty());
    const auto& screen = KeyScreens::Log().back();
    EXPECT_EQ(screen[18].substr(40 - 15, 29), " Zilvar User File not Found !");
    EXPECT_NE(screen[19].find(" Hit Any Key "), std::string::npos);
    EXPECT_EQ(screen[16].substr(57, 17), " User Print/Dump ");
    EXPECT_EQ(screen[17].find("ZILVAR.USR:"), std::string::npos);  // no reason: none failed
    EXPECT_EQ(Beeps(), c.bytes.empty() ? 1 : 2);
  }
}

TEST_F(UserListingTest, APlayerFileThatCannotBeOpenedIsReportedWithTheReason) {
  fs::create_directory("Zilvar.usr");
  machine().Key(13);
  Print();
  EXPECT_TRUE(KeyScreens::Seen("ZILVAR.USR: Is a directory"));
  EXPECT_TRUE(KeyScreens::Seen(" Zilvar User File not Found !"));
  EXPECT_FALSE(fs::exists("ZILVUSER.TXT"));
}

TEST_F(UserListingTest, APlayerCutShortIsLeftOutAndTheOperatorIsToldOnce) {
  const std::string a = User("Anne", 1), b = User("Bob", 2);
  Write_File("ZILVAR.USR", a + b + "partial");
  machine().Key(13);
  Print();
  EXPECT_TRUE(KeyScreens::Seen("ZILVAR.USR ends in a player cut short (7 bytes)."));
  EXPECT_EQ(Beeps(), 1);
  std::string text = Read_File("ZILVUSER.TXT");
  // Three line ends for each of the two whole players; the 7 bytes of the third add none.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_EQ(Read_File("ZILVAR.USR"), a + b + "partial");
}

TEST_F(UserListingTest, AFailedWriteKeepsTheOldListingAndSaysWhy) {
  Write_File("ZILVAR.USR", User("Anne", 1));
  Write_File("ZILVUSER.TXT", "the old listing");
  machine().Type("Y");  // overwrite
  machine().Key(13);    // the error window
  // The write fails after the operator agreed to overwrite, so the old text can survive only if it
  // is not touched before the new listing is complete. The temporary file must be gone as well.
  platform::dos::Inject_Fault(platform::dos::Call::Write, 1, ENOSPC);
  Print();
  platform::dos::Clear_Faults();
  EXPECT_EQ(Read_File("ZILVUSER.TXT"), "the old listing");
  EXPECT_TRUE(testing_support::Listing_Temps(".", "ZILVUSER.TXT").empty());
  EXPECT_TRUE(KeyScreens::Seen(" File Error "));
  EXPECT_TRUE(KeyScreens::Seen(std::strerror(ENOSPC)));
}

}  // namespace
