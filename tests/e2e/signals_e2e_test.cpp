// SIGTERM and SIGHUP reach the real binary while an editor is open, in the
// middle of a form or at a save question: the terminal is given back, the
// program ends with 128 + the signal, and the data files are byte for byte
// what they were (nothing half-written, nothing left behind).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"
#include "support/title_screen.h"

namespace {

using testing_support::Caps_Typed;
using testing_support::Expect_Terminal_Restored;
using testing_support::Highlight_From_Start;
using testing_support::kKrovnestBinary;
using testing_support::Make_Sample;
using testing_support::Read_Bytes;
using testing_support::Shows_Title;
using testing_support::TmuxSession;
using testing_support::Window_Title_Is;

enum class Editor { kPuzzles, kUsers };
enum class Stage {
  kBrowsing,      // a record on display
  kEditForm,      // the Edit form open with a field changed, not saved
  kSaveQuestion,  // an Add filled in, asked whether to save it
};

struct SignalCase {
  const char* Name;
  Editor Which;
  Stage When;
  int Signal;
};

struct EditorScreens {
  int Sub;  // pick in Editor System
  const char* SubPick;
  const char* Browse;  // the browse title
  const char* Edit;    // the Edit form's title
  const char* Typed;   // what the Edit form receives
  const char* Question;
};

EditorScreens Screens_Of(Editor e) {
  if (e == Editor::kPuzzles)
    return {1,
            " Puzzle Editor ",
            " Puzzle Editor ",
            "  Edit Puzzle  ",
            "never saved text",
            "Do You want to Save this Puzzle ?"};
  return {2,
          " User Editor   ",
          " User Editor ",
          "  Edit a User  ",
          "never saved name",
          "Do You want to Save this User ?"};
}

class SignalE2E : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalE2E, EndsCleanlyAndLeavesTheFilesAsTheyWere) {
  SKIP_WITHOUT_TMUX();
  const SignalCase& c = GetParam();
  const EditorScreens s = Screens_Of(c.Which);
  TmuxSession t;
  ASSERT_TRUE(Make_Sample(t, 8, 5, 11));
  const std::string puzzles = Read_Bytes(t.Work() + "/PUZZLES.FIL");
  const std::string users = Read_Bytes(t.Work() + "/ZILVAR.USR");

  ASSERT_TRUE(t.Start(kKrovnestBinary));
  const int pid = t.Program_Pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Highlight_From_Start(t, 4, s.Sub, s.SubPick)) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Window_Title_Is(t, s.Browse); })) << t.Dump();

  switch (c.When) {
    case Stage::kBrowsing:
      t.Send_Text("n");  // a second record read, nothing written
      ASSERT_TRUE(
          t.Wait_For_Text(c.Which == Editor::kPuzzles ? "Puzzle No #  : 2" : "User Number #:  2"))
          << t.Dump();
      break;
    case Stage::kEditForm:
      t.Send_Text("e");
      ASSERT_TRUE(TmuxSession::Wait_For([&] { return Window_Title_Is(t, s.Edit); })) << t.Dump();
      if (c.Which == Editor::kPuzzles) t.Send_Keys({"Tab"});  // to the text
      t.Send_Text(Caps_Typed(s.Typed));
      ASSERT_TRUE(t.Wait_For_Text(s.Typed)) << t.Dump();
      break;
    case Stage::kSaveQuestion:
      t.Send_Text("a");
      t.Send_Text(Caps_Typed(c.Which == Editor::kPuzzles ? "thing" : "Ned Unsaved"));
      t.Send_Keys({"Tab"});
      t.Send_Text(c.Which == Editor::kPuzzles ? Caps_Typed("a puzzle never saved") : "4242");
      t.Send_Keys({"F10"});
      ASSERT_TRUE(t.Wait_For_Text(s.Question)) << t.Dump();
      break;
  }

  ASSERT_EQ(kill(pid, c.Signal), 0);
  EXPECT_EQ(t.Exit_Code(), 128 + c.Signal) << t.Dump();
  Expect_Terminal_Restored(t);
  EXPECT_EQ(Read_Bytes(t.Work() + "/PUZZLES.FIL"), puzzles);
  EXPECT_EQ(Read_Bytes(t.Work() + "/ZILVAR.USR"), users);
  for (const char* left : {"PUZZLES.JNL", "ZILVAR.JNL"})
    EXPECT_FALSE(std::filesystem::exists(t.Work() + "/" + left)) << left;
}

INSTANTIATE_TEST_SUITE_P(
    Editors, SignalE2E,
    ::testing::Values(
        SignalCase{"PuzzlesBrowsingTerm", Editor::kPuzzles, Stage::kBrowsing, SIGTERM},
        SignalCase{"PuzzlesBrowsingHangup", Editor::kPuzzles, Stage::kBrowsing, SIGHUP},
        SignalCase{"PuzzlesEditFormTerm", Editor::kPuzzles, Stage::kEditForm, SIGTERM},
        SignalCase{"PuzzlesSaveQuestionHangup", Editor::kPuzzles, Stage::kSaveQuestion, SIGHUP},
        SignalCase{"UsersEditFormHangup", Editor::kUsers, Stage::kEditForm, SIGHUP},
        SignalCase{"UsersSaveQuestionTerm", Editor::kUsers, Stage::kSaveQuestion, SIGTERM}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SignalAtTitleE2E, TermAndHangupSignalsGiveTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TmuxSession t;
    ASSERT_TRUE(t.Start(kKrovnestBinary));
    int pid = t.Program_Pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(t.Exit_Code(), 128 + sig) << t.Dump();
    Expect_Terminal_Restored(t);
  }
}

TEST(SignalAtTitleE2E, ACrashStillGivesTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(t.Start(kKrovnestBinary));
  int pid = t.Program_Pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Shows_Title(t); })) << t.Dump();
  ASSERT_EQ(kill(pid, SIGSEGV), 0);
  auto code = t.Exit_Code();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  Expect_Terminal_Restored(t);
}

}  // namespace

// A signal while a delete rebuilds a large file waits for the rebuild: the
// file ends whole, one record shorter, and only then does the program end.
TEST(SignalDuringDeleteE2E, TheRebuildFinishesBeforeTheProgramEnds) {
  SKIP_WITHOUT_TMUX();
  constexpr std::size_t kRecords = 100000, kRecord = 126;
  TmuxSession t;
  ASSERT_TRUE(Make_Sample(t, static_cast<int>(kRecords), 2, 3));
  const std::string path = t.Work() + "/PUZZLES.FIL";
  std::string expected = Read_Bytes(path);
  ASSERT_EQ(expected.size(), kRecords * kRecord);
  // Record 1 goes; the delete pass rewrites one spelling of the unknown author.
  expected.erase(0, kRecord);
  for (std::size_t at = 72; at < expected.size(); at += kRecord) {
    if (expected.compare(at, 15, "\x0e Unknow Author") == 0)
      expected.replace(at, 14, "\x0dUnknow Author");
  }

  ASSERT_TRUE(t.Start(kKrovnestBinary));
  const int pid = t.Program_Pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Highlight_From_Start(t, 4, 1, " Puzzle Editor ")) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return Window_Title_Is(t, " Puzzle Editor "); }))
      << t.Dump();
  t.Send_Text("d");
  ASSERT_TRUE(t.Wait_For_Text("Do You Really want to Delete this Puzzle ?")) << t.Dump();
  t.Send_Text("y");
  const std::string fewer = "Total Puzzles #: " + std::to_string(kRecords - 1);
  ASSERT_TRUE(TmuxSession::Wait_For([&] {
    return t.Shows("Please Stand By While Deleteing Puzzle Record!") || t.Shows(fewer);
  })) << t.Dump();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(t.Exit_Code(), 128 + SIGTERM) << t.Dump();
  Expect_Terminal_Restored(t);
  const std::string after = Read_Bytes(path);
  EXPECT_EQ(after.size(), expected.size());
  EXPECT_TRUE(after == expected);
  EXPECT_FALSE(std::filesystem::exists(t.Work() + "/PUZZLES.JNL"));
}
