// The mouse and the Alt keys in a real xterm with its default settings, on a
// virtual X display, driven by real X key and button events: what xterm
// itself sends (its 8-bit Alt unless asked otherwise, a click's press and
// release together), which no emulation proves. Skips when Xvfb, xterm or
// xdotool is missing.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"
#include "support/players.h"
#include "support/xterm.h"

namespace {

using testing_support::Name_Of;
using testing_support::Read_Bytes;
using testing_support::Score_Of;
using testing_support::TmuxSession;
using testing_support::XtermSession;

#define SKIP_WITHOUT_XTERM()                         \
  if (!::testing_support::XtermSession::Available()) \
  GTEST_SKIP() << "Xvfb, xterm or xdotool is not installed"

class XtermE2E : public ::testing::Test {
 protected:
  // Sample data and the User Editor open on player 1.
  void Open_User_Editor() {
    ASSERT_TRUE(testing_support::Make_Sample_In(x_.Work(), 3, 3, 1994));
    users_ = Read_Bytes(x_.Work() + "/ZILVAR.USR");
    ASSERT_TRUE(x_.Start(testing_support::kKrovnestBinary));
    ASSERT_TRUE(x_.Wait_For_Text("Zilvar & Krovnest vs 2.10")) << x_.Dump();
    x_.Keys({"Right", "Right", "Right", "Down", "Down"});
    ASSERT_TRUE(x_.Wait_For_Text("\xe2\x96\xba User Editor")) << x_.Dump();
    x_.Keys({"Return"});
    ASSERT_TRUE(x_.Wait_For_Text("User Number #:  1")) << x_.Dump();
  }
  void Edit() {
    x_.Type("e");
    ASSERT_TRUE(x_.Wait_For_Text("Please Enter User's Name")) << x_.Dump();
  }
  std::string Name() { return Name_Of(Read_Bytes(x_.Work() + "/ZILVAR.USR"), 0); }
  int32_t Score() { return Score_Of(Read_Bytes(x_.Work() + "/ZILVAR.USR"), 0); }
  void Quit() {
    x_.Keys({"Escape"});
    ASSERT_TRUE(x_.Wait_For_Text("Clean Puzzles")) << x_.Dump();
    x_.Keys({"Escape", "Escape"});
    ASSERT_TRUE(x_.Wait_For_Text("Quit To DOS")) << x_.Dump();
    x_.Keys({"Return"});
    EXPECT_EQ(x_.Exit_Code(), 0) << x_.Dump();
  }

  XtermSession x_;
  std::string users_;
};

// Alt-D clears the field and Alt-E asks to erase all: xterm's Alt, which by
// default would arrive as "ä" and "å".
TEST_F(XtermE2E, AltDAndAltEWork) {
  SKIP_WITHOUT_XTERM();
  Open_User_Editor();
  Edit();
  x_.Keys({"alt+e"});
  ASSERT_TRUE(x_.Wait_For_Text("Erase all entries!  Are you sure? (Y/N)")) << x_.Dump();
  x_.Type("n");
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !x_.Shows("Erase all entries!"); })) << x_.Dump();
  x_.Keys({"alt+d"});
  x_.Type("xTERM");  // Caps Lock is on in the editor
  x_.Keys({"F10"});
  EXPECT_TRUE(TmuxSession::Wait_For([&] { return Name() == "Xterm"; })) << Name() << x_.Dump();
  Quit();
}

// A click is a press and a release in the same instant: left is Enter (to
// the score field), right is Esc (the form is left, nothing saved).
TEST_F(XtermE2E, ClicksOfBothButtons) {
  SKIP_WITHOUT_XTERM();
  Open_User_Editor();
  Edit();
  x_.Click(1, 40, 13);
  ASSERT_TRUE(x_.Wait_For_Text("Please Enter User's Score")) << x_.Dump();
  x_.Type("4242");
  x_.Keys({"F10"});
  EXPECT_TRUE(TmuxSession::Wait_For([&] { return Score() == 4242; })) << Score() << x_.Dump();
  const std::string saved = Read_Bytes(x_.Work() + "/ZILVAR.USR");
  Edit();
  x_.Type("9");
  x_.Click(3, 40, 13);
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !x_.Shows("Please Enter User's Name"); }))
      << x_.Dump();
  EXPECT_EQ(Read_Bytes(x_.Work() + "/ZILVAR.USR"), saved);
  Quit();
}

}  // namespace
