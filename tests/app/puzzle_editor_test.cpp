#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "common/dialogs.h"
#include "platform/dosfile.h"
#include "platform/pc.h"
#include "puzzles/editor.h"
#include "support/editor_test.h"
#include "support/puzzles.h"
#include "tui/forms.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace {

using testing_support::Author_Of;
using testing_support::EditorTest;
using testing_support::Field;
using testing_support::KeyScreens;
using testing_support::Puzzle;

class PuzzleEditorTest : public EditorTest {
 protected:
  // Five records whose texts name their numbers.
  std::string Five() {
    std::string bytes;
    for (int i = 1; i <= 5; ++i)
      bytes += Puzzle("TYPE " + std::to_string(i), "TEXT NUMBER " + std::to_string(i),
                      "AUTHOR " + std::to_string(i), "0" + std::to_string(i) + "-01-94",
                      "10:0" + std::to_string(i) + ":00");
    return bytes;
  }

  void Run() { Puzzle_Editor(); }

  // The number and text shown when the browse loop last read a key.
  static std::string Shown_Number() { return Last()[8].substr(20, 8); }
  static std::string Shown_Text() { return Last()[11].substr(20, 55); }
  static std::string Shown_Total() { return Last()[8].substr(66, 8); }
};

TEST_F(PuzzleEditorTest, OpensOnRecordOneWithItsFieldsInTheirColours) {
  Write_File("PUZZLES.FIL", Five());
  Esc();
  Run();
  const auto& s = Last();
  EXPECT_EQ(s[6].substr(62, 15), " Puzzle Editor ");
  EXPECT_EQ(s[8].substr(5, 15), "Puzzle No #  : ");
  EXPECT_EQ(s[8].substr(49, 17), "Total Puzzles #: ");
  EXPECT_EQ(Shown_Number(), "1       ");
  EXPECT_EQ(Shown_Total(), "5       ");
  EXPECT_EQ(s[9].substr(20, 8), "01-01-94");
  EXPECT_EQ(s[9].substr(66, 8), "10:01:00");
  EXPECT_EQ(s[10].substr(20, 23), "TYPE 1" + std::string(14, '.') + "   ");
  EXPECT_EQ(s[11].substr(20, 55), "TEXT NUMBER 1" + std::string(40, '.') + "  ");
  EXPECT_EQ(s[12].substr(20, 10), "AUTHOR 1..");
  EXPECT_NE(s[14].find("<Esc> to Exit <D>elete Puzzle <N>ext Puzzle <P>revious Puzzle. "),
            std::string::npos);
  EXPECT_NE(s[15].find("<E>dit Current Puzzle <A>dd Puzzle <G>oto Number <F10> to SAVE Puzzle."),
            std::string::npos);
  EXPECT_NE(s[16].find("Press the KEY of your choice NOW : "), std::string::npos);
  // Everything is put back, and Caps Lock ends off.
  EXPECT_EQ(Now(), Under());
  EXPECT_FALSE(platform::Caps_Lock());
  EXPECT_EQ(Window_Count(), 0);
}

TEST_F(PuzzleEditorTest, ValueColours) {
  Write_File("PUZZLES.FIL", Puzzle("PHRASE", "A TEXT", ""));
  struct Probe {
    int col, row;
    uint8_t fore;
  } probes[] = {{21, 9, 12},  {67, 9, 12},  {21, 10, 12}, {21, 11, 10},
                {21, 12, 14}, {21, 13, 13}, {30, 11, 7}};
  static std::vector<uint8_t> attrs;
  attrs.clear();
  Set_Idle_Hook([] {
    KeyScreens::Hook();
    for (auto [c, r] :
         {std::pair{21, 9}, {67, 9}, {21, 10}, {21, 11}, {21, 12}, {21, 13}, {30, 11}})
      attrs.push_back(Attr_At(c, r));
  });
  Esc();
  Run();
  ASSERT_GE(attrs.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(attrs[i], Attr(probes[i].fore, 0)) << i;
  EXPECT_EQ(Last()[12].substr(20, 14), "UNKNOWN AUTHOR");
}

TEST_F(PuzzleEditorTest, PagingStopsAtBothEndsAndLettersWorkInEitherCase) {
  Write_File("PUZZLES.FIL", Five());
  machine().Type("p");  // at the first: nothing
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), "1       ");
  machine().Type("nNnnnn");
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), "5       ");
  EXPECT_EQ(Shown_Text().substr(0, 13), "TEXT NUMBER 5");
  machine().Type("nnP");
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), "2       ");
  EXPECT_EQ(Shown_Text().substr(0, 13), "TEXT NUMBER 2");
}

TEST_F(PuzzleEditorTest, GotoJumpsByNumberAndKeepsTheFormOpenOutOfRange) {
  Write_File("PUZZLES.FIL", Five());
  machine().Type("g2");
  F10();
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), "2       ");
  EXPECT_EQ(Shown_Text().substr(0, 13), "TEXT NUMBER 2");

  // 6 is out of range: the range prompt, a key, and the form goes on.
  machine().Type("g6");
  F10();
  machine().Type("x");  // the prompt's key
  machine().Key(key::kBackspace);
  machine().Type("4");
  F10();
  Esc();
  Run();
  EXPECT_TRUE(
      KeyScreens::Seen("Error value must be in the range 1 to 5 - press any key & correct"));
  EXPECT_EQ(Shown_Number(), "4       ");

  // Esc at once: the number stays 1, the first record.
  machine().Type("nng");
  Esc();
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), "1       ");
  EXPECT_TRUE(KeyScreens::Seen(" Please Enter Number to Jump To "));
  EXPECT_EQ(Now(), Under());
}

// A file of more than a million records: the Goto box's field takes seven
// digits, so a record of a seven-digit number is reached by it.
TEST_F(PuzzleEditorTest, GotoReachesASevenDigitRecordOfABigFile) {
  constexpr int64_t kCount = 1234600;
  {
    // Sparse: the records between are zero bytes (empty texts) that take no disk.
    int fd = ::open("PUZZLES.FIL", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string far = Puzzle("FAR", "RECORD 1234567", "ME");
    EXPECT_EQ(::pwrite(fd, far.data(), far.size(), off_t{1234566} * 126), 126);
    EXPECT_EQ(::ftruncate(fd, kCount * 126), 0);
    ::close(fd);
  }
  machine().Type("g1234567");
  F10();
  Esc();
  Run();
  EXPECT_TRUE(KeyScreens::Seen("1234567"));
  EXPECT_EQ(Shown_Number(), "1234567 ");
  EXPECT_EQ(Shown_Text().substr(0, 14), "RECORD 1234567");
  EXPECT_EQ(Shown_Total(), "1234600 ");
}

// A Goto that names no record leaves the record shown before: the field
// emptied and finished, or left with Esc after digits were typed or the
// field was cleared.
TEST_F(PuzzleEditorTest, GotoNamingNoRecordStaysOnTheRecordShown) {
  const std::vector<std::function<void()>> endings = {
      [&] { Key(scan::kAltD), F10(); },
      [&] { machine().Type("4"), Esc(); },
      [&] { machine().Type("25"), Esc(); },
      [&] { Key(scan::kAltD), Esc(); },
  };
  for (std::size_t i = 0; i < endings.size(); ++i) {
    Write_File("PUZZLES.FIL", Five());
    machine().Type("nng");
    endings[i]();
    Esc();
    Run();
    EXPECT_EQ(Shown_Number(), "3       ") << i;
    EXPECT_EQ(Now(), Under()) << i;
  }
}

// Every form of the editor, however it ends, leaves no form table behind;
// nor does one whose fields could not be built.
TEST_F(PuzzleEditorTest, EveryFormReleasesItsTablesHoweverItEnds) {
  struct Case {
    const char* what;
    std::function<void()> keys;
  } cases[] = {
      {"edit, F10", [&] { machine().Type("e"), F10(); }},
      {"edit, Esc", [&] { machine().Type("eX"), Esc(); }},
      {"add, answered no", [&] { machine().Type("aX"), F10(), machine().Type("n"); }},
      {"goto", [&] { machine().Type("g2"), F10(); }},
      {"goto, Esc", [&] { machine().Type("g2"), Esc(); }},
      {"find", [&] { machine().Type("fnumber"), Enter(); }},
      {"find, Esc", [&] { machine().Type("f"), Esc(); }},
  };
  for (const Case& c : cases) {
    Write_File("PUZZLES.FIL", Five());
    c.keys();
    Esc();
    Run();
    EXPECT_EQ(Current_Form_Table(), nullptr) << c.what;
    EXPECT_EQ(machine().Remaining(), 0u) << c.what;
  }
  EXPECT_THROW(Run_Editor_Form(2, [] { throw std::runtime_error("no memory for a field"); }),
               std::runtime_error);
  EXPECT_EQ(Current_Form_Table(), nullptr);
}

TEST_F(PuzzleEditorTest, EditStoresCapitalisedTextsCutToTheirFieldsAndUnknownAuthor) {
  Write_File("PUZZLES.FIL", Puzzle("PHRASE", "OLD TEXT", "") + Puzzle("PLACE", "PARIS", "ME"));
  machine().Type("e");
  // Caps Lock is on: a shifted letter arrives in lower case.
  machine().Type("Type one");
  Enter();
  machine().Type(std::string(55, 'X'));
  Enter();
  Enter();  // the author stays empty
  F10();
  Esc();
  Run();
  std::string bytes = Read_File("PUZZLES.FIL");
  ASSERT_EQ(bytes.size(), 252u);
  EXPECT_EQ(Field(bytes, 0, 0, 20), "TYPE ONE");  // "tYPE ONE" capitalised
  EXPECT_EQ(Field(bytes, 0, 21, 50), "X" + std::string(49, 'x'));
  EXPECT_EQ(Author_Of(bytes, 0), "UNKNOWN AUTHOR");
  EXPECT_EQ(Field(bytes, 0, 108, 8), "10-24-94");  // date and time keep the values read
  EXPECT_EQ(Field(bytes, 0, 117, 8), "13:15:00");
  EXPECT_EQ(bytes.substr(126), Puzzle("PLACE", "PARIS", "ME"));
}

TEST_F(PuzzleEditorTest, EditCutsAuthorTo35AndEscKeepsWhatWasThere) {
  Write_File("PUZZLES.FIL", Puzzle("phrase", "some text", "a b"));
  machine().Type("e");
  Enter();
  Enter();
  machine().Type(std::string(43, 'B'));
  F10();
  Esc();
  Run();
  std::string bytes = Read_File("PUZZLES.FIL");
  EXPECT_EQ(Field(bytes, 0, 0, 20), "Phrase");
  EXPECT_EQ(Field(bytes, 0, 21, 50), "Some text");
  EXPECT_EQ(Author_Of(bytes, 0), "B" + std::string(34, 'b'));

  // Esc at once: only the capitalisation changes.
  Write_File("PUZZLES.FIL", Puzzle("phrase", "some text", "a b"));
  machine().Type("e");
  Esc();
  Esc();
  Run();
  EXPECT_EQ(Read_File("PUZZLES.FIL"), Puzzle("Phrase", "Some text", "A b"));

  // Typing into a field and then Esc never blanks it on disk.
  Write_File("PUZZLES.FIL", Puzzle("PHRASE", "KEEP ME", "ANNE"));
  machine().Type("e");
  Enter();
  machine().Type("GONE");
  Esc();
  Esc();
  Run();
  EXPECT_EQ(Read_File("PUZZLES.FIL"), Puzzle("PHRASE", "KEEP ME", "ANNE"));
}

TEST_F(PuzzleEditorTest, AddAppendsWithTodaysStampAndKeepsTheRecordShown) {
  for (bool with_enter : {false, true}) {
    Write_File("PUZZLES.FIL", Five());
    machine().Set_Now({2026, 12, 22, 2, 9, 5, 3, 0});
    machine().Type("na");
    machine().Type("PERSON");
    Enter();
    machine().Type("NEW PHRASE");
    Enter();
    machine().Type("ZED");
    F10();
    if (with_enter)
      Enter();
    else
      machine().Type("y");
    Esc();
    Run();
    std::string bytes = Read_File("PUZZLES.FIL");
    ASSERT_EQ(bytes.size(), 6u * 126);
    EXPECT_EQ(bytes.substr(0, 5 * 126), Five());
    EXPECT_EQ(Field(bytes, 5, 0, 20), "Person");
    EXPECT_EQ(Field(bytes, 5, 21, 50), "New phrase");
    EXPECT_EQ(Author_Of(bytes, 5), "Zed");
    EXPECT_EQ(Field(bytes, 5, 108, 8), "12-22-26");
    EXPECT_EQ(Field(bytes, 5, 117, 8), "09:05:03");
    EXPECT_EQ(Shown_Number(), "2       ");
    EXPECT_EQ(Shown_Total(), "6       ");
    EXPECT_TRUE(KeyScreens::Seen("Do You want to Save this Puzzle ?"));
    EXPECT_EQ(Now(), Under());
  }
}

TEST_F(PuzzleEditorTest, AddAnsweredNoWritesNothingAndGoesOnBrowsing) {
  Write_File("PUZZLES.FIL", Five());
  machine().Type("aX");
  F10();
  machine().Type("qn");  // q is ignored
  Esc();
  Run();
  EXPECT_EQ(Read_File("PUZZLES.FIL"), Five());
  EXPECT_EQ(machine().Pauses, std::vector<int>{2000});
  EXPECT_EQ(Shown_Total(), "5       ");
}

TEST_F(PuzzleEditorTest, AddWithAnEmptyTypeLeavesTheEditor) {
  Write_File("PUZZLES.FIL", Five());
  machine().Type("a");
  Enter();
  machine().Type("TEXT");
  F10();
  Run();  // no Esc needed: the editor ends by itself
  EXPECT_EQ(Read_File("PUZZLES.FIL"), Five());
  EXPECT_FALSE(platform::Caps_Lock());
  EXPECT_EQ(Now(), Under());
  EXPECT_EQ(machine().Remaining(), 0u);
}

TEST_F(PuzzleEditorTest, DeleteAnsweredNoShowsAbortingForTwoSeconds) {
  Write_File("PUZZLES.FIL", Five());
  machine().Type("dn");
  Esc();
  Run();
  EXPECT_EQ(Read_File("PUZZLES.FIL"), Five());
  EXPECT_EQ(machine().Pauses, std::vector<int>{2000});
  EXPECT_TRUE(KeyScreens::Seen("Do You Really want to Delete this Puzzle ?"));
}

TEST_F(PuzzleEditorTest, DeleteRebuildsWithoutTheRecordAndFixesTheOldUnknownAuthor) {
  for (uint8_t answer : {uint8_t{'Y'}, uint8_t{'y'}, uint8_t{key::kEnter}}) {
    std::string five = Five();
    std::string odd = Puzzle("THING", "ODD ONE", " Unknow Author");
    Write_File("PUZZLES.FIL", five.substr(0, 126) + odd + five.substr(252));
    machine().Type("nnD");
    machine().Key(answer);
    Esc();
    Run();
    std::string bytes = Read_File("PUZZLES.FIL");
    ASSERT_EQ(bytes.size(), 4u * 126);
    EXPECT_EQ(bytes.substr(0, 126), five.substr(0, 126));
    EXPECT_EQ(Author_Of(bytes, 1), "Unknow Author");
    EXPECT_EQ(bytes.substr(252), five.substr(378));  // records 4 and 5
    EXPECT_EQ(Shown_Number(), "1       ");
    EXPECT_EQ(Shown_Total(), "4       ");
    EXPECT_FALSE(std::filesystem::exists("PUZZLES.JNL"));
  }
}

TEST_F(PuzzleEditorTest, DeleteTheOnlyRecordLeavesAnEmptyFileAndAnEmptyDisplay) {
  Write_File("PUZZLES.FIL", Puzzle("PHRASE", "ONLY", "ME"));
  machine().Type("dy");
  machine().Type("pnegd");  // nothing to do on an empty file
  Esc();
  Run();
  EXPECT_EQ(Read_File("PUZZLES.FIL"), "");
  EXPECT_EQ(Shown_Number(), "0       ");
  EXPECT_EQ(Shown_Total(), "0       ");
  EXPECT_EQ(Shown_Text(), std::string(53, '.') + "  ");
}

TEST_F(PuzzleEditorTest, AFailedDeleteLeavesTheFileAsItWasAndTheEditorUsable) {
  for (auto call : {platform::dos::Call::Write, platform::dos::Call::Fsync,
                    platform::dos::Call::Truncate, platform::dos::Call::Rename}) {
    Write_File("PUZZLES.FIL", Five());
    platform::dos::Inject_Fault(call, 1, call == platform::dos::Call::Write ? ENOSPC : EIO);
    machine().Type("ndy");
    machine().Type("k");  // the error window's key
    machine().Type("n");
    Esc();
    Run();
    platform::dos::Clear_Faults();
    EXPECT_EQ(Read_File("PUZZLES.FIL"), Five());
    EXPECT_FALSE(std::filesystem::exists("PUZZLES.JNL"));
    EXPECT_TRUE(KeyScreens::Seen(call == platform::dos::Call::Write ? "No space left on device"
                                                                    : "Input/output error"));
    EXPECT_EQ(Shown_Number(), "3       ");  // still browsing, one further on
    EXPECT_EQ(Shown_Total(), "5       ");
    EXPECT_EQ(Now(), Under());
  }
}

TEST_F(PuzzleEditorTest, MissingFileShowsTheBoxAndCreatesAnEmptyOne) {
  Set_Caps_Lock(true);
  machine().Type("k");
  Run();
  EXPECT_TRUE(KeyScreens::Seen("Error: No Puzzle file Found, Please UnAchive a New one."));
  EXPECT_EQ(machine().Tones, (std::vector<std::pair<int, int>>{{600, 350}}));
  EXPECT_TRUE(std::filesystem::exists("PUZZLES.FIL"));
  EXPECT_EQ(std::filesystem::file_size("PUZZLES.FIL"), 0u);
  EXPECT_TRUE(platform::Caps_Lock());  // untouched on this path
  EXPECT_EQ(Now(), Under());
}

TEST_F(PuzzleEditorTest, AFileThatCannotBeOpenedIsNeverReplaced) {
  // A directory of that name exists but opens for nobody, root included.
  std::filesystem::create_directory("PUZZLES.FIL");
  Write_File("PUZZLES.FIL/keep", "x");
  machine().Type("k");
  Run();
  EXPECT_TRUE(KeyScreens::Seen("Error: No Puzzle file Found, Please UnAchive a New one."));
  EXPECT_TRUE(KeyScreens::Seen("Is a directory"));
  EXPECT_TRUE(std::filesystem::is_directory("PUZZLES.FIL"));
  EXPECT_EQ(Read_File("PUZZLES.FIL/keep"), "x");
}

TEST_F(PuzzleEditorTest, EmptyFileStillTakesAnAdd) {
  Write_File("PUZZLES.FIL", "");
  machine().Type("aTHING");
  F10();
  machine().Type("y");
  Esc();
  Run();
  std::string bytes = Read_File("PUZZLES.FIL");
  ASSERT_EQ(bytes.size(), 126u);
  EXPECT_EQ(Field(bytes, 0, 0, 20), "Thing");  // typed with Caps Lock on, then capitalised
}

}  // namespace

namespace {

TEST_F(PuzzleEditorTest, AddKeepsTheBytesOfALastRecordCutShortAtTheEnd) {
  Write_File("PUZZLES.FIL", Five() + "PART");
  machine().Key('k');  // the notice about the partial record
  machine().Type("aX");
  F10();
  machine().Type("y");
  Esc();
  Run();
  std::string bytes = Read_File("PUZZLES.FIL");
  ASSERT_EQ(bytes.size(), 6u * 126 + 4);
  EXPECT_EQ(bytes.substr(0, 5 * 126), Five());
  EXPECT_EQ(Field(bytes, 5, 0, 20), "X");
  EXPECT_EQ(bytes.substr(6 * 126), "PART");
}

}  // namespace

namespace {

TEST_F(PuzzleEditorTest, ARecordThatCouldNotBeReadIsNeverWrittenOver) {
  Write_File("PUZZLES.FIL", Five());
  platform::dos::Inject_Fault(platform::dos::Call::Read, 2, EIO);  // the second record read
  machine().Type("n");
  machine().Type("k");  // the error window
  machine().Type("e");  // nothing to edit: the record was not read
  Esc();
  Run();
  EXPECT_TRUE(KeyScreens::Seen("Input/output error"));
  EXPECT_EQ(Read_File("PUZZLES.FIL"), Five());
}

}  // namespace

namespace {

// Puzzle records for the Find tests, with a length byte that can be damaged.
std::string With_Length(std::string record, std::size_t at, uint8_t length) {
  record[at] = static_cast<char>(length);
  return record;
}

}  // namespace

TEST_F(PuzzleEditorTest, FindGoesForwardWrapsOnceAndRemembersItsText) {
  Write_File("PUZZLES.FIL", Five());
  struct Step {
    const char* what;
    std::function<void()> keys;  // from record 1
    const char* shown;
  } steps[] = {
      // Caps Lock is on: "Text number" arrives as "tEXT NUMBER" and still matches.
      {"forward", [&] { machine().Type("fText number"), Enter(); }, "2       "},
      // F then Enter: the last text again, from the record after the one shown.
      {"repeat", [&] { machine().Type("f"), Enter(), machine().Type("f"), Enter(); }, "3       "},
      // From the last record the search goes round to the first.
      {"wrap", [&] { machine().Type("g5"), F10(), machine().Type("f"), Enter(); }, "1       "},
      // F10 finishes the box as Enter does.
      {"F10", [&] { machine().Type("fnumber 4"), F10(); }, "4       "},
      // The only match is the record shown: round once, and back to it.
      {"itself", [&] { machine().Type("g4"), F10(), machine().Type("f"), Enter(); }, "4       "},
  };
  for (const Step& st : steps) {
    KeyScreens::Start();
    st.keys();
    Esc();
    Run();
    EXPECT_EQ(Shown_Number(), st.shown) << st.what;
    EXPECT_FALSE(KeyScreens::Seen("No Puzzle holds that text")) << st.what;
    EXPECT_EQ(Now(), Under()) << st.what;
  }
  EXPECT_TRUE(KeyScreens::Seen("  Find Text Box  "));
  EXPECT_TRUE(KeyScreens::Seen(" Please Enter Text to Find "));
  EXPECT_EQ(Read_File("PUZZLES.FIL"), Five());
}

TEST_F(PuzzleEditorTest, FindLooksInTypeTextAndAuthorWithinTheirCapacities) {
  const std::string full_type = std::string(17, 'T') + "XYZ";  // 20: the whole field
  const std::string full_text = std::string(47, 'T') + "QRS";  // 50
  struct Case {
    const char* what;
    std::string second;  // record 2 of three
    const char* typed;
    const char* shown;  // the number shown afterwards
  } cases[] = {
      {"type", Puzzle("ANIMAL", "X", "Y"), "animal", "2       "},
      {"author", Puzzle("A", "B", "quiet mouse"), "QUIET", "2       "},
      {"a text at the end of a full type", Puzzle(full_type, "B", "C"), "xyz", "2       "},
      {"a text at the end of a full text", Puzzle("A", full_text, "C"), "tqrs", "2       "},
      // Trusted, the type's length byte of 255 would reach the date.
      {"a damaged length byte", With_Length(Puzzle("A", "B", "C", "07-07-77"), 0, 255), "07-07",
       "1       "},
      {"the author's damaged length byte", With_Length(Puzzle("A", "B", "C", "07-07-77"), 72, 255),
       "07-07", "1       "},
  };
  for (const Case& c : cases) {
    Write_File("PUZZLES.FIL",
               Puzzle("FIRST", "ONE", "ME") + c.second + Puzzle("THIRD", "THREE", "ME"));
    KeyScreens::Start();
    machine().Type(std::string("f") + c.typed);
    Enter();
    if (std::string(c.shown) == "1       ") Enter();  // the not-found message's key
    Esc();
    Run();
    EXPECT_EQ(Shown_Number(), c.shown) << c.what;
    EXPECT_EQ(KeyScreens::Seen("No Puzzle holds that text - press any key"),
              std::string(c.shown) == "1       ")
        << c.what;
  }
}

TEST_F(PuzzleEditorTest, FindNotFoundEscAndAnEmptyFileKeepTheRecordShown) {
  struct Case {
    const char* what;
    bool empty_file;
    std::function<void()> keys;
    bool message;
  } cases[] = {
      {"not found", false, [&] { machine().Type("fnowhere"), Enter(), Enter(); }, true},
      {"Esc in the box", false, [&] { machine().Type("fnumber 1"), Esc(); }, false},
      {"an emptied text", false, [&] { machine().Type("f"), Key(scan::kAltD), Enter(); }, false},
      {"an empty file", true, [&] { machine().Type("fnumber"), Enter(), Enter(); }, true},
  };
  for (const Case& c : cases) {
    Write_File("PUZZLES.FIL", c.empty_file ? std::string() : Five());
    KeyScreens::Start();
    if (!c.empty_file) machine().Type("nn");
    c.keys();
    Esc();
    Run();
    EXPECT_EQ(Shown_Number(), c.empty_file ? "0       " : "3       ") << c.what;
    EXPECT_EQ(KeyScreens::Seen("No Puzzle holds that text - press any key"), c.message) << c.what;
    EXPECT_EQ(Now(), Under()) << c.what;
  }
  // Esc keeps the text searched for before: F then Enter finds with it.
  Write_File("PUZZLES.FIL", Five());
  machine().Type("fnumber 4");
  Enter();
  machine().Type("gg1");
  F10();
  machine().Type("fnumber 2");
  Esc();
  machine().Type("f");
  Enter();
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), "4       ");
}

TEST_F(PuzzleEditorTest, HomeEndPageUpAndPageDownStopAtTheEnds) {
  std::string bytes;
  for (int i = 1; i <= 25; ++i) bytes += Puzzle("T", "TEXT " + std::to_string(i), "A");
  struct Case {
    std::vector<uint8_t> keys;  // scan codes; 0 is N
    const char* shown;
  } cases[] = {
      {{scan::kPgDn}, "11      "},
      {{scan::kPgDn, scan::kPgDn}, "21      "},
      {{scan::kPgDn, scan::kPgDn, scan::kPgDn}, "25      "},
      {{0, 0, scan::kPgUp}, "1       "},
      {{scan::kPgUp}, "1       "},
      {{scan::kEnd}, "25      "},
      {{scan::kEnd, scan::kEnd}, "25      "},
      {{scan::kEnd, scan::kPgUp}, "15      "},
      {{scan::kEnd, scan::kPgUp, scan::kPgUp, scan::kPgUp}, "1       "},
      {{scan::kPgDn, scan::kHome}, "1       "},
      {{scan::kHome}, "1       "},
  };
  for (const Case& c : cases) {
    Write_File("PUZZLES.FIL", bytes);
    for (uint8_t k : c.keys) k == 0 ? machine().Type("n") : Key(k);
    Esc();
    Run();
    EXPECT_EQ(Shown_Number(), c.shown) << c.keys.size();
  }
  // On an empty file they show nothing and read nothing.
  Write_File("PUZZLES.FIL", "");
  for (uint8_t k : {scan::kHome, scan::kEnd, scan::kPgUp, scan::kPgDn}) Key(k);
  Esc();
  Run();
  EXPECT_EQ(Shown_Number(), "0       ");
}

TEST_F(PuzzleEditorTest, F1ShowsEveryKeyUntilAKeyAndPutsTheScreenBack) {
  Write_File("PUZZLES.FIL", Five());
  machine().Type("n");
  Key(scan::kF1);
  machine().Type("n");  // only closes the window
  Esc();
  Run();
  const auto& log = KeyScreens::Log();
  std::size_t h = 1;
  while (h + 1 < log.size() && log[h][3].find("  Editor Keys  ") == std::string::npos) ++h;
  ASSERT_LT(h, log.size());
  const auto& help = log[h];
  std::string all;
  for (const auto& row : help) all += row + "\n";
  for (const char* k : {"Next Puzzle", "Previous Puzzle", "PgDn", "PgUp", "Home", "End",
                        "Goto Number", "Find Text", "Edit Current Puzzle", "Add Puzzle",
                        "Delete Puzzle", "F10", "F1", "Esc", "  Editor Keys  "})
    EXPECT_NE(all.find(k), std::string::npos) << k;
  // The screen under it comes back exactly, and the key did nothing else.
  std::size_t after = h;
  while (after < log.size() && log[after] == help) ++after;
  ASSERT_LT(after, log.size());
  EXPECT_EQ(log[h - 1], log[after]);
  EXPECT_EQ(Shown_Number(), "2       ");
}
