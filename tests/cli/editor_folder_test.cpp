// krovnest -C DIR starts the full-screen editor on the files in DIR: the
// real binary in tmux writes its listing there and nowhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"

namespace {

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

}  // namespace
