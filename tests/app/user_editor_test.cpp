/*
 * Drives the full-screen user editor with queued keystrokes, then checks both what it drew and
 * what it left in ZILVAR.USR. A test writes the data file, queues its keys up to the one that ends
 * the editor, and then calls Run(), which returns when the editor does; a key queued after that
 * comes too late. The Shown_ helpers cut fields out of the last recorded screen, while the file
 * checks slice the 200-byte records directly. Where a test runs the editor twice, the second run
 * finds the file the first one left unless it is written again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/dosfile.h"
#include "platform/pc.h"
#include "players/editor.h"
#include "support/editor_test.h"
#include "support/players.h"
#include "support/puzzles.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EditorTest;
using testing_support::Game_Bytes_Of;
using testing_support::KeyScreens;
using testing_support::Name_Of;
using testing_support::Score_Of;
using testing_support::User;
using testing_support::User_Text;

class UserEditorTest : public EditorTest {
 protected:
  // Three players whose names and scores name their numbers; each has its
  // own game bytes.
  static std::string Three() {
    std::string bytes;
    // Player i gets score i * 100, date 0i-01-94, time 10:0i:00 and fill value i * 50, so a record
    // mixed up with its neighbour shows in any of these fields. The fill value must fit a byte,
    // which holds up to i = 5 (250).
    for (int i = 1; i <= 3; ++i)
      bytes += User("Player " + std::to_string(i), i * 100, "0" + std::to_string(i) + "-01-94",
                    "10:0" + std::to_string(i) + ":00", static_cast<uint8_t>(i * 50));
    return bytes;
  }

  void Run() { User_Editor(); }

  // Last() counts rows and columns from 0 while Attr_At counts from 1: row 8, column 19 here is
  // the cell probed as {20, 9} in the colour test. The widths take in the field's filler, so a
  // character left over from a longer value fails the comparison too.
  static std::string Shown_Number() { return Last()[8].substr(19, 9); }
  static std::string Shown_Total() { return Last()[8].substr(68, 9); }
  static std::string Shown_Name() { return Last()[10].substr(19, 42); }
  static std::string Shown_Score() { return Last()[11].substr(21, 11); }
  static std::string Shown_Date() { return Last()[9].substr(19, 12); }
  static std::string Shown_Time() { return Last()[9].substr(63, 12); }
  static std::string Padded(std::string s, std::size_t n) { return s.append(n - s.size(), ' '); }
  // Builds a field as the editor draws it: the value, dots up to the field's length, then blanks.
  // Dotted("100", 9, 2) is 100, six dots and two blanks, the 11 columns Shown_Score cuts out. The
  // value must not be longer than dots, or the unsigned subtraction wraps.
  static std::string Dotted(std::string s, std::size_t dots, std::size_t blanks) {
    return s + std::string(dots - s.size(), '.') + std::string(blanks, ' ');
  }
};

TEST_F(UserEditorTest, OpensOnPlayerOneWithItsFieldsWhereTheyBelong) {
  Write_File("ZILVAR.USR", Three());
  Esc();
  Run();
  const auto& s = Last();
  EXPECT_EQ(s[6].substr(64, 13), " User Editor ");
  EXPECT_EQ(s[8].substr(3, 15), "User Number #: ");
  EXPECT_EQ(s[8].substr(47, 21), "Total User Number #: ");
  EXPECT_EQ(s[9].substr(3, 15), "Last Date On : ");
  EXPECT_EQ(s[9].substr(47, 15), "Last Time On : ");
  EXPECT_EQ(s[10].substr(3, 15), "User's Name  : ");
  EXPECT_EQ(s[11].substr(3, 18), "User's Hi Score : ");
  EXPECT_EQ(Shown_Number(), Padded("1", 9));
  EXPECT_EQ(Shown_Total(), Padded("3", 9));
  EXPECT_EQ(Shown_Date(), Padded("01-01-94", 12));
  EXPECT_EQ(Shown_Time(), Padded("10:01:00", 12));
  EXPECT_EQ(Shown_Name(), Dotted("Player 1", 39, 3));
  EXPECT_EQ(Shown_Score(), Dotted("100", 9, 2));
  EXPECT_NE(s[14].find("<Esc> to Exit  <D>elete User  <N>ext User  <P>revious User. "),
            std::string::npos);
  EXPECT_NE(s[15].find("<E>dit Current User <A>dd a User <G>oto Number <F10> to SAVE User."),
            std::string::npos);
  EXPECT_NE(s[16].find("Press the KEY of your choice NOW : "), std::string::npos);
  // Everything is put back, the status row blanked last, and Caps Lock ends off.
  EXPECT_EQ(Now(), Under());
  EXPECT_NE(Row(25).find(std::string(46, ' ')), std::string::npos);
  EXPECT_FALSE(platform::Caps_Lock());
  EXPECT_EQ(Window_Count(), 0);
  EXPECT_EQ(Read_File("ZILVAR.USR"), Three());
}

TEST_F(UserEditorTest, LabelsAndValuesInTheirColours) {
  Write_File("ZILVAR.USR", Three());
  // Name and score are probed twice, on the value and on its filler: "Player 1" fills columns 20
  // to 27, so column 30 is a dot, and "100" fills 22 to 24, so column 26 is one.
  struct Probe {
    int col, row;
    uint8_t fore;
  } probes[] = {{4, 9, 3},    {20, 9, 13}, {69, 9, 13},  {20, 10, 12}, {64, 10, 12},
                {20, 11, 14}, {30, 11, 7}, {22, 12, 14}, {26, 12, 7}};
  // The hook lambda captures nothing, so what it writes to needs static storage. A static outlives
  // one run of the test, hence the clear() before use.
  static std::vector<uint8_t> attrs;
  attrs.clear();
  static const Probe* p = probes;
  Set_Idle_Hook([] {
    KeyScreens::Hook();
    for (int i = 0; i < 9; ++i) attrs.push_back(Attr_At(p[i].col, p[i].row));
  });
  Esc();
  Run();
  // Nine values are added at each idle call and the first nine are compared, so this has to stop
  // the test before the loop indexes past the end.
  ASSERT_GE(attrs.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(attrs[i], Attr(probes[i].fore, 0)) << i;
}

TEST_F(UserEditorTest, PagingStopsAtBothEndsAndLettersWorkInEitherCase) {
  Write_File("ZILVAR.USR", Three());
  struct Case {
    const char* keys;
    const char* number;
    const char* name;
  } cases[] = {{"p", "1", "Player 1"},
               {"nNnn", "3", "Player 3"},
               {"nnnP", "2", "Player 2"},
               {"x", "1", "Player 1"}};
  // From player 1, "nNnn" goes 2, 3, 3, 3 and "nnnP" goes 2, 3, 3, 2: an N past the end is
  // dropped, not saved up against a later P.
  for (const auto& c : cases) {
    machine().Type(c.keys);
    F10();  // only shows the player again
    Esc();
    Run();
    EXPECT_EQ(Shown_Number(), Padded(c.number, 9)) << c.keys;
    EXPECT_EQ(Shown_Name(), Dotted(c.name, 39, 3)) << c.keys;
  }
}

TEST_F(UserEditorTest, GotoJumpsByNumberAndStaysPutOnNoNumber) {
  Write_File("ZILVAR.USR", Three());
  machine().Type("g2");
  F10();
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), Padded("2", 9));
  EXPECT_EQ(Shown_Score(), Dotted("200", 9, 2));
  EXPECT_TRUE(KeyScreens::Seen("  Get Number Box  "));
  EXPECT_FALSE(KeyScreens::Seen("Error value must be in the range"));

  // An emptied field is 0: the player shown stays.
  machine().Type("nng");
  machine().Extended(scan::kAltD);
  F10();
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), Padded("3", 9));
  EXPECT_EQ(Now(), Under());

  // Digits typed, then Esc: the player shown stays too.
  machine().Type("nng2");
  // The first Esc drops the number box, the second leaves the editor. Had the typed 2 been taken,
  // player 2 would be shown instead of 3.
  Esc();
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), Padded("3", 9));
  EXPECT_EQ(Now(), Under());
}

TEST_F(UserEditorTest, TheScoreFieldTakesNineDigitsInItsRange) {
  struct Case {
    const char* name;
    // Typed after the score field was emptied; F10 follows the first piece
    // when a prompt is expected, and the next piece starts with its key.
    std::vector<std::string> typed;
    int32_t stored;
    const char* prompt;
  } cases[] = {
      {"the largest", {"999999999"}, 999999999, nullptr},
      {"a tenth digit refused", {"1234567890"}, 123456789, nullptr},
      {"emptied", {}, 0, nullptr},
      {"negative",
       {"-5", "k\b\b42"},
       42,
       "Error value must be in the range 0 to 999999999 - press any key & correct"},
  };
  // The negative case in steps: -5 and F10 raise the range prompt, k answers it, two backspaces
  // erase -5, and 42 with the closing F10 is stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write_File("ZILVAR.USR", Three());
    KeyScreens::Start();
    machine_->Tones.clear();
    machine().Type("e");
    Enter();                          // to the score
    machine().Extended(scan::kAltD);  // empty it
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      for (char ch : c.typed[i])
        machine().Key(static_cast<uint8_t>(ch == '\b' ? key::kBackspace : ch));
      if (i == 0 && c.prompt) F10();  // the check fails: the prompt waits for a key
    }
    F10();
    Esc();
    Run();
    std::string bytes = Read_File("ZILVAR.USR");
    ASSERT_EQ(bytes.size(), 600u);
    EXPECT_EQ(Score_Of(bytes, 0), c.stored);
    EXPECT_EQ(Shown_Score(), Dotted(std::to_string(c.stored), 9, 2));
    if (c.prompt) {
      EXPECT_TRUE(KeyScreens::Seen(c.prompt));
    }
    // One tone belongs to the tenth digit; the nine before it must go in without it.
    if (std::string(c.name) == "a tenth digit refused") {
      EXPECT_EQ(std::count(machine_->Tones.begin(), machine_->Tones.end(), std::pair{750, 150}), 1);
    }
    EXPECT_TRUE(KeyScreens::Seen(" Please Enter User's Score "));
    EXPECT_EQ(bytes.substr(200), Three().substr(200));
    EXPECT_EQ(Game_Bytes_Of(bytes, 0), Game_Bytes_Of(Three(), 0));
  }
}

TEST_F(UserEditorTest, EditStoresTheNameCapitalisedAndCutTo35) {
  Write_File("ZILVAR.USR", Three());
  machine().Type("ne");
  machine().Type(std::string(39, 'W'));  // Caps Lock is on: arrives as w
  F10();
  Esc();
  Run();
  std::string bytes = Read_File("ZILVAR.USR");
  // The field takes 39 letters but a record has room for 35: the first w becomes a capital and the
  // last four are cut. The typed text replaces the old name rather than joining it.
  EXPECT_EQ(Name_Of(bytes, 1), "W" + std::string(34, 'w'));
  EXPECT_EQ(Score_Of(bytes, 1), 200);
  // Player 2 starts at 200 and its name takes 36 bytes, a length byte and 35 characters, so the
  // score begins at 236 and 164 bytes of the record remain.
  EXPECT_EQ(bytes.substr(236, 164), Three().substr(236, 164));  // score, dates, game bytes
  EXPECT_EQ(bytes.substr(0, 200), Three().substr(0, 200));
  EXPECT_TRUE(KeyScreens::Seen("  Edit a User  "));
  EXPECT_TRUE(KeyScreens::Seen(" Please Enter User's Name "));
}

TEST_F(UserEditorTest, EditThenEscRewritesOnlyTheCapitalisedName) {
  // The small first letter makes the rewrite visible: Esc out of the form still stores the record,
  // with the capital A as its one change.
  const std::string file = User("anne of green gables", 77, "12-01-93", "01:02:03", 9);
  Write_File("ZILVAR.USR", file + Three());
  machine().Type("e");
  Esc();
  Esc();
  Run();
  EXPECT_EQ(Read_File("ZILVAR.USR"),
            User("Anne of green gables", 77, "12-01-93", "01:02:03", 9) + Three());

  // Typing into a field and then Esc never blanks it on disk.
  Write_File("ZILVAR.USR", file);
  machine().Type("e");
  machine().Type("gone");
  Esc();
  Esc();
  Run();
  EXPECT_EQ(Read_File("ZILVAR.USR"), User("Anne of green gables", 77, "12-01-93", "01:02:03", 9));
  Write_File("ZILVAR.USR", file);
  machine().Type("e");
  // Enter goes on to the score, so this Esc drops a half-typed number: 77 must stay, not become 5.
  Enter();
  machine().Type("5");
  Esc();
  Esc();
  Run();
  EXPECT_EQ(Score_Of(Read_File("ZILVAR.USR"), 0), 77);
}

TEST_F(UserEditorTest, AddAppendsANewPlayerWithTodaysStampAndShowsIt) {
  for (bool with_enter : {false, true}) {
    SCOPED_TRACE(with_enter ? "Enter" : "Y");
    Write_File("ZILVAR.USR", Three());
    KeyScreens::Start();
    // A fixed clock makes the stamp predictable: 2026, 12, 22 becomes 12-22-26 and 9, 5, 3 becomes
    // 09:05:03.
    machine().Set_Now({2026, 12, 22, 2, 9, 5, 3, 0});
    // Moving to player 2 before adding lets the game-byte check below show that a new record
    // starts from zeros and not from the player on screen.
    machine().Type("na");
    machine().Type("nEW pLAYER");  // Caps Lock on: arrives as "New Player"
    Enter();
    machine().Type("4321");
    F10();
    if (with_enter)
      Enter();
    else
      machine().Type("y");
    Esc();
    Run();
    std::string bytes = Read_File("ZILVAR.USR");
    ASSERT_EQ(bytes.size(), 800u);
    EXPECT_EQ(bytes.substr(0, 600), Three());
    EXPECT_EQ(Name_Of(bytes, 3), "New Player");
    EXPECT_EQ(Score_Of(bytes, 3), 4321);
    // The date's length byte is at 40 and the time's at 49, each followed by eight characters. The
    // game bytes fill 58 to 199, which makes the 142 zeros expected below.
    EXPECT_EQ(User_Text(bytes, 3, 40, 8), "12-22-26");
    EXPECT_EQ(User_Text(bytes, 3, 49, 8), "09:05:03");
    EXPECT_EQ(Game_Bytes_Of(bytes, 3), std::string(142, '\0'));  // nothing of player 2's
    EXPECT_EQ(Shown_Number(), Padded("4", 9));
    EXPECT_EQ(Shown_Total(), Padded("4", 9));
    EXPECT_EQ(Shown_Name(), Dotted("New Player", 39, 3));
    EXPECT_EQ(Shown_Date(), Padded("12-22-26", 12));
    EXPECT_EQ(Shown_Time(), Padded("09:05:03", 12));
    EXPECT_TRUE(KeyScreens::Seen("  Add a User   "));
    EXPECT_TRUE(KeyScreens::Seen("Do You want to Save this User ?"));
    EXPECT_TRUE(KeyScreens::Seen("Save It? (Y,n) "));
    EXPECT_EQ(Now(), Under());
  }
}

TEST_F(UserEditorTest, AddWithAnEmptyNameIsSavedLikeAnyOther) {
  Write_File("ZILVAR.USR", Three());
  machine().Type("a");
  F10();
  machine().Type("y");
  Esc();
  Run();
  std::string bytes = Read_File("ZILVAR.USR");
  ASSERT_EQ(bytes.size(), 800u);
  EXPECT_EQ(Name_Of(bytes, 3), "");
  EXPECT_EQ(Score_Of(bytes, 3), 0);
}

TEST_F(UserEditorTest, AddAnsweredNoWritesNothingAndEndsTheEditor) {
  Write_File("ZILVAR.USR", Three());
  machine().Type("aSOMEONE");
  F10();
  machine().Type("qn");  // q is ignored
  Run();                 // no Esc: the editor ends by itself
  EXPECT_EQ(Read_File("ZILVAR.USR"), Three());
  EXPECT_EQ(machine().Pauses, std::vector<int>{2000});
  EXPECT_FALSE(platform::Caps_Lock());
  EXPECT_EQ(Now(), Under());
  EXPECT_EQ(Window_Count(), 0);
  // With nothing left over, q was read and passed by, and the editor went on to the n.
  EXPECT_EQ(machine().Remaining(), 0u);
}

TEST_F(UserEditorTest, DeletingTheSecondOfThreeShowsTheFirstOfTwo) {
  for (uint8_t answer : {uint8_t{'Y'}, uint8_t{'y'}, uint8_t{key::kEnter}}) {
    Write_File("ZILVAR.USR", Three());
    KeyScreens::Start();
    machine().Type("nd");
    machine().Key(answer);
    Esc();
    Run();
    std::string bytes = Read_File("ZILVAR.USR");
    EXPECT_EQ(bytes, Three().substr(0, 200) + Three().substr(400));
    EXPECT_EQ(Shown_Number(), Padded("1", 9));
    EXPECT_EQ(Shown_Total(), Padded("2", 9));
    EXPECT_EQ(Shown_Name(), Dotted("Player 1", 39, 3));
    EXPECT_TRUE(KeyScreens::Seen("Do You Really want to Delete this USER ?"));
    EXPECT_FALSE(fs::exists("ZILVAR.JNL"));
  }
  // N stops at the second.
  machine().Type("nnn");
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), Padded("2", 9));
  EXPECT_EQ(Shown_Name(), Dotted("Player 3", 39, 3));
}

TEST_F(UserEditorTest, DeleteAnsweredNoShowsAbortingForTwoSeconds) {
  Write_File("ZILVAR.USR", Three());
  machine().Type("dn");
  Esc();
  Run();
  EXPECT_EQ(Read_File("ZILVAR.USR"), Three());
  EXPECT_EQ(machine().Pauses, std::vector<int>{2000});
  EXPECT_EQ(Now(), Under());
}

TEST_F(UserEditorTest, AnEmptyFileShowsNothingAndStillTakesAnAdd) {
  // Deleting the last player leaves a file of zero bytes, not a missing one, so the second Run()
  // below can open it and add to it.
  Write_File("ZILVAR.USR", User("Only One", 5));
  machine().Type("dy");
  machine().Type("pneg");  // nothing to page, edit or jump to
  machine().Type("d");     // nor delete
  Esc();
  Run();
  EXPECT_EQ(Read_File("ZILVAR.USR"), "");
  EXPECT_EQ(Shown_Number(), Padded("0", 9));
  EXPECT_EQ(Shown_Total(), Padded("0", 9));
  // With no player the fields hold filler alone; the score is nine dots, not a 0.
  EXPECT_EQ(Shown_Name(), Dotted("", 39, 3));
  EXPECT_EQ(Shown_Score(), Dotted("", 9, 2));
  EXPECT_EQ(Shown_Date(), std::string(12, ' '));
  EXPECT_FALSE(KeyScreens::Seen("  Edit a User  "));
  EXPECT_FALSE(KeyScreens::Seen("  Get Number Box  "));

  machine().Type("aFIRST");
  F10();
  machine().Type("y");
  Esc();
  Run();
  std::string bytes = Read_File("ZILVAR.USR");
  ASSERT_EQ(bytes.size(), 200u);
  EXPECT_EQ(Name_Of(bytes, 0), "First");
  EXPECT_EQ(Shown_Number(), Padded("1", 9));
  EXPECT_EQ(Shown_Total(), Padded("1", 9));
}

TEST_F(UserEditorTest, AMissingFileGivesItsBoxAndCreatesNothing) {
  machine().Type("k");
  Run();
  EXPECT_TRUE(KeyScreens::Seen("Error: No User File Found, You MUST run the Zilvar Game First."));
  EXPECT_TRUE(KeyScreens::Seen(" Press any key to continue : "));
  EXPECT_EQ(Beeps(), 1);
  EXPECT_FALSE(fs::exists("ZILVAR.USR"));
  EXPECT_TRUE(fs::is_empty("."));
  EXPECT_FALSE(platform::Caps_Lock());
  EXPECT_EQ(Snapshot(), under_);  // the status row too: it is not cleared on this path
  EXPECT_EQ(Window_Count(), 0);
}

TEST_F(UserEditorTest, AFileThatCannotBeOpenedIsReportedWithTheReason) {
  // A directory under the data file's name makes the open fail with a reason of its own. It is
  // found in spite of its small letters, and the message still gives the name in capitals.
  fs::create_directory("Zilvar.Usr");
  machine().Type("k");
  Run();
  EXPECT_TRUE(KeyScreens::Seen("Error: No User File Found, You MUST run the Zilvar Game First."));
  EXPECT_TRUE(KeyScreens::Seen("ZILVAR.USR: Is a directory"));
  EXPECT_TRUE(fs::is_directory("Zilvar.Usr"));
  EXPECT_FALSE(platform::Caps_Lock());
  EXPECT_EQ(Now(), Under());
}

TEST_F(UserEditorTest, FailedFileWorkLeavesTheFileAsItWasAndTheEditorUsable) {
  using platform::dos::Call;
  struct Case {
    const char* name;
    Call call;
    int err;
    const char* keys;
    const char* reason;
  } cases[] = {
      {"delete: write", Call::Write, ENOSPC, "ndy", "No space left on device"},
      {"delete: fsync", Call::Fsync, EIO, "ndy", "Input/output error"},
      {"delete: cut to length", Call::Truncate, EACCES, "ndy", "Permission denied"},
      {"delete: keep the journal as the undo record", Call::Rename, EACCES, "ndy",
       "Permission denied"},
      {"edit: write", Call::Write, ENOSPC, "ne", "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write_File("ZILVAR.USR", Three());
    KeyScreens::Start();
    // The first call of this kind fails, so the delete rows break the same delete at different
    // kinds of file work. Whichever it is, all 600 bytes must be as before.
    platform::dos::Inject_Fault(c.call, 1, c.err);
    machine().Type(c.keys);
    if (c.keys[1] == 'e') F10();
    machine().Type("k");  // the error window's key
    machine().Type("n");
    Esc();
    Run();
    platform::dos::Clear_Faults();
    EXPECT_EQ(Read_File("ZILVAR.USR"), Three());
    EXPECT_FALSE(fs::exists("ZILVAR.JNL"));
    EXPECT_TRUE(KeyScreens::Seen(" File Error "));
    EXPECT_TRUE(KeyScreens::Seen(c.reason));
    // N after the error goes from 2 to 3. A delete that had gone through would leave two players
    // and show 2 here.
    EXPECT_EQ(Shown_Number(), Padded("3", 9));  // still browsing, one further on
    EXPECT_EQ(Shown_Total(), Padded("3", 9));
    EXPECT_EQ(Now(), Under());
  }
}

TEST_F(UserEditorTest, AFailedReadIsReportedAndNeverWrittenOver) {
  Write_File("ZILVAR.USR", Three());
  // Player 1 could not be read, so the editor holds no contents for it. E has to be ignored, since
  // storing the form would put something else over a good record.
  platform::dos::Inject_Fault(platform::dos::Call::Read, 1, EIO);
  machine().Type("k");  // the error window
  machine().Type("e");  // nothing read, nothing to edit
  machine().Type("n");
  Esc();
  Run();
  EXPECT_TRUE(KeyScreens::Seen("Input/output error"));
  EXPECT_FALSE(KeyScreens::Seen("  Edit a User  "));
  EXPECT_EQ(Read_File("ZILVAR.USR"), Three());
  EXPECT_EQ(Shown_Name(), Dotted("Player 2", 39, 3));
}

TEST_F(UserEditorTest, APlayerCutShortIsToldOnceAndKeptThroughADelete) {
  Write_File("ZILVAR.USR", Three() + "half a player");
  // 13 is the Enter key's code; that the cut-short piece is also 13 bytes long is chance.
  machine().Key(13);  // the notice
  machine().Type("dy");
  Esc();
  Run();
  EXPECT_TRUE(KeyScreens::Seen("ZILVAR.USR ends in a player cut short (13 bytes)."));
  EXPECT_EQ(Read_File("ZILVAR.USR"), Three().substr(200) + "half a player");
  EXPECT_EQ(Shown_Total(), Padded("2", 9));

  // An added player goes in front of those bytes, never over them.
  machine().Key(13);  // the notice
  machine().Type("aNEW");
  F10();
  machine().Type("y");
  Esc();
  Run();
  std::string bytes = Read_File("ZILVAR.USR");
  // Two players and the tail made 413 bytes. The new record goes in at 400 and pushes the tail to
  // 600, giving 613.
  ASSERT_EQ(bytes.size(), 600u + 13);
  EXPECT_EQ(bytes.substr(0, 400), Three().substr(200));
  EXPECT_EQ(Name_Of(bytes, 2), "New");
  EXPECT_EQ(bytes.substr(600), "half a player");
  EXPECT_EQ(Shown_Number(), Padded("3", 9));
}

}  // namespace

// Find looks in the name only, within its 35 characters; Home, End and the
// keys window work here as in the puzzle editor.
TEST_F(UserEditorTest, FindLooksInTheNameOnlyAndTheNewKeysWork) {
  std::string damaged = User("X", 5, "07-07-77");
  damaged[0] = static_cast<char>(255);                    // trusted, it would reach the date
  const std::string full = std::string(32, 'N') + "END";  // all 35 characters
  struct Case {
    const char* what;
    std::string keys;
    const char* shown;
    bool message;
  } cases[] = {
      {"a name, any case", "fplayer 3\r", "3", false},
      {"the end of a full name", "fnend\r", "4", false},
      {"a date is not a name", "f03-01\r\r", "1", true},
      {"a damaged length byte", "f07-07\r\r", "1", true},
  };
  // In the key strings F opens the search, \r starts it, and a second \r answers the message after
  // a miss, which leaves player 1 on screen. "nend" needs characters 32 to 35 of the full name, so
  // a search stopping short of the field's end would fail.
  for (const Case& c : cases) {
    Write_File("ZILVAR.USR", Three() + User(full, 1) + damaged);
    KeyScreens::Start();
    machine().Type(c.keys);
    Esc();
    Run();
    EXPECT_EQ(Shown_Number(), Padded(c.shown, 9)) << c.what;
    EXPECT_EQ(KeyScreens::Seen("No User holds that text - press any key"), c.message) << c.what;
    EXPECT_EQ(Now(), Under()) << c.what;
  }
  Write_File("ZILVAR.USR", Three());
  machine().Extended(scan::kEnd);
  // End goes to player 3, F1 opens the keys window, Enter closes it and Esc leaves the editor; the
  // player shown must not have changed.
  machine().Extended(scan::kF1);
  Enter();
  Esc();
  Run();
  EXPECT_TRUE(KeyScreens::Seen("Delete User"));
  EXPECT_EQ(Shown_Number(), Padded("3", 9));
  EXPECT_EQ(Now(), Under());
}
