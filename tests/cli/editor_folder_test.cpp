// krovnest -C DIR starts the full-screen editor on the files in DIR, and as
// the editor started with no arguments in DIR: its own windows for what a
// journal found at an open tells and asks, and its own short lock wait (the
// commands' --wait and lines on standard error are theirs alone).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "common/journal.h"
#include "common/locks.h"
#include "run.h"
#include "support/e2e.h"
#include "support/puzzles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Highlight_From_Start;
using testing_support::kKrovnestBinary;
using testing_support::Make_Sample;
using testing_support::Read_Bytes;
using testing_support::TmuxSession;
using testing_support::Wait_For_Highlight;

TEST(EditorFolder, DashCNamesTheEditorsDataFolder) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Make_Sample(t, 12, 3, 5));
  const std::filesystem::path work = t.Work(), data = work / "data";
  std::filesystem::create_directory(data);
  // Both files leave the folder the editor is started in, so it can only find them through -C.
  for (const char* name : {"PUZZLES.FIL", "ZILVAR.USR"})
    std::filesystem::rename(work / name, data / name);
  ASSERT_TRUE(t.Start(kKrovnestBinary, "tmux-256color", "C.UTF-8", {"-C", "data"}));
  ASSERT_TRUE(Highlight_From_Start(t, 4, 3, " Print Puzzles ")) << t.Dump();
  t.Send_Keys({"Enter"});
  // The listing counts as written only when PUZZLES.TXT is there and PUZZLES.$$$ is gone, so the
  // read below does not catch it half done.
  auto written = [&] {
    return std::filesystem::exists(data / "PUZZLES.TXT") &&
           !std::filesystem::exists(data / "PUZZLES.$$$");
  };
  ASSERT_TRUE(TmuxSession::Wait_For(written)) << t.Dump();
  EXPECT_FALSE(Read_Bytes((data / "PUZZLES.TXT").string()).empty());
  EXPECT_FALSE(std::filesystem::exists(work / "PUZZLES.TXT"));
  // Waits until the menu is back, so that Ctrl-C reaches the menu and not a print still under way.
  ASSERT_TRUE(Wait_For_Highlight(t, " Print Puzzles ")) << t.Dump();
  t.Send_Keys({"C-c"});
  // Leaving with Ctrl-C ends the program with status 255, not 0.
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
}

// Started with -C on a folder without the files: the editors' boxes for a
// missing file name the folder too (the row under the game's own text);
// started there without -C, the boxes are the game's alone.
TEST(EditorFolder, TheMissingFileBoxesNameTheFolderGivenWithDashC) {
  SKIP_WITHOUT_TMUX();
  struct Case {
    int Sub;
    std::size_t Width;  // of the box's inside: a long folder loses its start
    const char* Pick;
    const char* Says;
    const char* File;
  } cases[] = {
      {1, 59, " Puzzle Editor ", "Error: No Puzzle file Found, Please UnAchive a New one.",
       "PUZZLES.FIL"},
      {2, 66, " User Editor   ", "Error: No User File Found, You MUST run the Zilvar Game First.",
       "ZILVAR.USR"},
  };
  for (const Case& c : cases) {
    for (bool dash_c : {true, false}) {
      SCOPED_TRACE(std::string(c.File) + (dash_c ? " with -C" : " without"));
      TmuxSession t;
      const fs::path data = fs::path(t.Work()) / "data";
      fs::create_directories(data);
      const std::string folder = fs::canonical(data).string();
      std::string there = folder + ": no " + c.File + " here";
      if (there.size() > c.Width) there = "..." + there.substr(there.size() - (c.Width - 3));
      if (dash_c) {
        ASSERT_TRUE(t.Start(kKrovnestBinary, "tmux-256color", "C.UTF-8", {"-C", "data"}));
      } else {
        // The program started in the folder itself, as the game's sysop always did.
        ASSERT_TRUE(t.Start("/bin/sh", "tmux-256color", "C.UTF-8",
                            {"-c", "cd data && exec '" + kKrovnestBinary + "'"}));
      }
      ASSERT_TRUE(Highlight_From_Start(t, 4, c.Sub, c.Pick)) << t.Dump();
      t.Send_Keys({"Enter"});
      ASSERT_TRUE(t.Wait_For_Text(c.Says)) << t.Dump();
      ASSERT_TRUE(t.Wait_Steady());
      const std::string row17 = t.Screen().at(16);
      if (dash_c) {
        EXPECT_NE(row17.find(there), std::string::npos) << t.Dump();
      } else {
        EXPECT_EQ(row17.find(": no "), std::string::npos) << t.Dump();
      }
      t.Send_Text(" ");
      ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t.Shows(c.Says); })) << t.Dump();
      t.Send_Keys({"C-c"});
      EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
    }
  }
}

// A rebuild cut short, and another program's write to the file since: the
// editor started with -C asks in its window, and puts the old content back
// when told to (never a line over the screen answered No by itself).
TEST(EditorFolder, DashCAsksAboutAJournalInTheEditorsWindow) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  const fs::path data = fs::path(t.Work()) / "data";
  fs::create_directories(data);
  std::string old;
  for (int i = 0; i < 4; ++i)
    old += testing_support::Puzzle("PHRASE", "OLD " + std::to_string(i), "Ann");
  const std::string rebuilt = testing_support::Puzzle("PHRASE", "REBUILT", "Ann");
  // The journal of a rebuild that was to write record 0 anew, sealed.
  JournalPlan plan;
  plan.Record_Size = 126;
  plan.Old_Length = plan.New_Length = static_cast<int64_t>(old.size());
  Add_Segment(plan, 0, 126, rebuilt.data(), 126);
  {
    JournalDraft draft((data / "PUZZLES.JNL").string(), {"PUZZLES.FIL", "PUZZLES.JNL"});
    ASSERT_FALSE(draft.Add(old.data(), 126));
    ASSERT_FALSE(draft.Seal(plan));
  }
  ASSERT_TRUE(fs::exists(data / "PUZZLES.JNL"));
  // Record 0 is neither the old nor the rebuilt one: a node wrote it since.
  std::string now = old;
  now.replace(0, 126, testing_support::Puzzle("NODE", "WRITTEN SINCE", "Node 2"));
  cli_test::Put_Path(data / "PUZZLES.FIL", now);

  ASSERT_TRUE(t.Start(kKrovnestBinary, "tmux-256color", "C.UTF-8", {"-C", "data"}));
  ASSERT_TRUE(Highlight_From_Start(t, 4, 3, " Print Puzzles ")) << t.Dump();
  t.Send_Keys({"Enter"});
  ASSERT_TRUE(t.Wait_For_Text(" PUZZLES.FIL Restore")) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("Choices Are [ Y/n ]")) << t.Dump();
  EXPECT_TRUE(t.Shows("old content from PUZZLES.JNL over those writes?")) << t.Dump();
  EXPECT_FALSE(t.Shows("not without the editor's question")) << t.Dump();
  t.Send_Text("y");
  // Put back, and told so in the same kind of window.
  ASSERT_TRUE(t.Wait_For_Text("Its old content has been put back from PUZZLES.JNL.")) << t.Dump();
  t.Send_Text("k");
  auto put_back = [&] {
    return !fs::exists(data / "PUZZLES.JNL") && fs::exists(data / "PUZZLES.TXT");
  };
  ASSERT_TRUE(TmuxSession::Wait_For(put_back)) << t.Dump();
  EXPECT_EQ(Read_Bytes((data / "PUZZLES.FIL").string()), old);
  ASSERT_TRUE(Wait_For_Highlight(t, " Print Puzzles ")) << t.Dump();
  EXPECT_FALSE(t.Shows(" File Error ")) << t.Dump();
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
}

// ---- the editor as the command line starts it, in this process -------------

struct Started {
  bool Ran = false;
  std::chrono::milliseconds Wait{-1};
  bool Told_In_Window = false, Asked_In_Window = false;
  fs::path Folder;
};
Started started;
bool told = false, asked = false;

// Stands in for the full-screen program: notes what the file layer is set
// to when it starts.
int Editor_Stand_In() {
  started.Ran = true;
  started.Wait = Lock_Wait();
  told = asked = false;
  const JournalPrompts& p = Journal_Prompts();
  if (p.Tell) p.Tell(Rolled_Back_Notice("PUZZLES.FIL", "PUZZLES.JNL"));
  if (p.Ask) (void)p.Ask(Overwrite_Question("PUZZLES.FIL", "PUZZLES.JNL"));
  started.Told_In_Window = told;
  started.Asked_In_Window = asked;
  started.Folder = fs::current_path();
  return 42;
}

class EditorStartTest : public cli_test::InProcessFolderTest {
 protected:
  void SetUp() override {
    InProcessFolderTest::SetUp();
    ::unsetenv("KROVNEST_DIR");
  }
  void TearDown() override {
    ::unsetenv("KROVNEST_DIR");
    InProcessFolderTest::TearDown();
  }
  // What the editor found set up when started with these arguments from
  // `from`. The editor's own prompts are stood in for by ones that note
  // they were used.
  Started Start(const fs::path& from, std::vector<std::string> args) {
    fs::current_path(from);
    Set_Lock_Wait(wait_);
    Set_Journal_Prompts({[](const JournalMessage&) { told = true; },
                         [](const JournalMessage&) { return asked = true; }});
    started = Started{};
    args.insert(args.begin(), "krovnest");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(Run_Command_Line(static_cast<int>(args.size()), argv.data(), Editor_Stand_In), 42);
    fs::current_path(here_);
    return started;
  }
};

TEST_F(EditorStartTest, DashCAndTheEnvironmentStartTheEditorAsItStartsThere) {
  const fs::path folder = fs::canonical(dir_);
  const Started plain = Start(folder, {});
  ASSERT_TRUE(plain.Ran);
  EXPECT_TRUE(plain.Told_In_Window);
  EXPECT_TRUE(plain.Asked_In_Window);
  EXPECT_EQ(plain.Wait, wait_);
  EXPECT_EQ(plain.Folder, folder);

  const fs::path elsewhere = fs::temp_directory_path();
  struct Way {
    const char* Name;
    std::vector<std::string> Args;
    bool Env;
  };
  const std::vector<Way> ways = {
      {"-C", {"-C", folder.string()}, false},
      {"-C with --wait and -v", {"-v", "--wait", "30", "-C", folder.string()}, false},
      {"KROVNEST_DIR", {}, true},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.Name);
    if (w.Env) ::setenv("KROVNEST_DIR", folder.c_str(), 1);
    const Started s = Start(elsewhere, w.Args);
    ::unsetenv("KROVNEST_DIR");
    ASSERT_TRUE(s.Ran);
    EXPECT_EQ(s.Folder, folder);
    EXPECT_EQ(s.Told_In_Window, plain.Told_In_Window) << "the notice went elsewhere";
    EXPECT_EQ(s.Asked_In_Window, plain.Asked_In_Window) << "the question went elsewhere";
    EXPECT_EQ(s.Wait.count(), plain.Wait.count());
  }
}

}  // namespace
