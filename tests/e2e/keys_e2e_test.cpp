// Keys, clicks and pastes as real terminals send them, through the real
// binary in tmux: raw bytes in one write (send-keys -H), then the screen and
// the player file's bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/e2e.h"
#include "support/players.h"

namespace {

using testing_support::Caps_Typed;
using testing_support::Name_Of;
using testing_support::Read_Bytes;
using testing_support::Score_Of;
using testing_support::TmuxSession;

const std::string& kBinary = testing_support::kKrovnestBinary;

// SGR mouse reports (1-based cells); the centre cell moves nothing.
std::string Press(int button) {
  return "\x1b[<" + std::to_string(button) + ";40;13M";
}
std::string Release(int button) {
  return "\x1b[<" + std::to_string(button) + ";40;13m";
}

class KeysE2E : public ::testing::Test {
 protected:
  // Sample data, the program in the pane, the User Editor open on player 1.
  void Open_User_Editor(const std::string& program = kBinary,
                        const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(testing_support::Make_Sample(t_, 3, 3, 1994));
    users_ = Read_Bytes(t_.Work() + "/ZILVAR.USR");
    ASSERT_TRUE(t_.Start(program, "xterm-256color", "C.UTF-8", args));
    ASSERT_TRUE(t_.Wait_For_Text("Zilvar & Krovnest vs 2.10")) << t_.Dump();
    t_.Send_Keys({"Right", "Right", "Right", "Down", "Down"});
    ASSERT_TRUE(t_.Wait_For_Text("\xe2\x96\xba User Editor")) << t_.Dump();
    t_.Send_Keys({"Enter"});
    ASSERT_TRUE(t_.Wait_For_Text("User Number #:  1")) << t_.Dump();
  }
  // E on the shown player: the form, on the name field.
  void Edit() {
    t_.Send_Text("e");
    ASSERT_TRUE(t_.Wait_For_Text("Please Enter User's Name")) << t_.Dump();
  }
  // Waits until the file's first name is name.
  bool Stored_Name_Is(const std::string& name) {
    return TmuxSession::Wait_For(
        [&] { return Name_Of(Read_Bytes(t_.Work() + "/ZILVAR.USR"), 0) == name; });
  }
  void Quit() {
    t_.Send_Keys({"Escape"});
    ASSERT_TRUE(t_.Wait_For_Text("Clean Puzzles")) << t_.Dump();
    t_.Send_Keys({"Escape"});
    ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t_.Shows("Clean Puzzles"); })) << t_.Dump();
    t_.Send_Keys({"Escape"});
    ASSERT_TRUE(t_.Wait_For_Text("Quit To DOS")) << t_.Dump();
    t_.Send_Keys({"Enter"});
    EXPECT_EQ(t_.Exit_Code(), 0) << t_.Dump();
  }

  TmuxSession t_;
  std::string users_;
};

// é, ä and ñ are letters, stored as their CP437 bytes; ä (132, the right
// button's code) does not leave the form, nor é (130) move it; € has no
// CP437 glyph and is refused.
TEST_F(KeysE2E, TypedLettersOutsideAsciiAreCharactersStoredAsCp437) {
  SKIP_WITHOUT_TMUX();
  Open_User_Editor();
  Edit();
  t_.Send_Keys({"M-d"});  // clear the name
  t_.Send_Text(Caps_Typed("Jos"));
  t_.Send_Bytes("\xc3\xa9\xc3\xa4\xe2\x82\xac\xc3\xb1");
  ASSERT_TRUE(t_.Wait_For_Text("Jos\xc3\xa9\xc3\xa4\xc3\xb1")) << t_.Dump();
  EXPECT_TRUE(t_.Shows("Please Enter User's Name")) << t_.Dump();
  t_.Send_Keys({"F10"});
  EXPECT_TRUE(Stored_Name_Is("Jos\x82\x84\xa4"))
      << Name_Of(Read_Bytes(t_.Work() + "/ZILVAR.USR"), 0);
  Quit();
}

// Alt-D and Alt-E as terminals send them with the eighth bit set (one byte
// that is no UTF-8), and Esc-prefixed.
TEST_F(KeysE2E, AltKeysInTheirEightBitAndEscForms) {
  SKIP_WITHOUT_TMUX();
  Open_User_Editor();
  for (const std::string& alt_e : {std::string("\xe5"), std::string("\x1b"
                                                                    "e")}) {
    Edit();
    t_.Send_Bytes(alt_e);
    ASSERT_TRUE(t_.Wait_For_Text("Erase all entries!  Are you sure? (Y/N)")) << t_.Dump();
    t_.Send_Text("n");
    ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t_.Shows("Erase all entries!"); }))
        << t_.Dump();
    t_.Send_Keys({"Escape"});
    ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t_.Shows("Please Enter User's Name"); }))
        << t_.Dump();
  }
  for (const std::string& alt_d : {std::string("\xe4"), std::string("\x1b"
                                                                    "d")}) {
    Edit();
    t_.Send_Bytes(alt_d);
    t_.Send_Text(Caps_Typed(alt_d.size() == 1 ? "Eight" : "Escaped"));
    t_.Send_Keys({"F10"});
    EXPECT_TRUE(Stored_Name_Is(alt_d.size() == 1 ? "Eight" : "Escaped"))
        << Name_Of(Read_Bytes(t_.Work() + "/ZILVAR.USR"), 0) << t_.Dump();
  }
  Quit();
}

// A paste is typed text: Enter, Esc and Ctrl-C in it are never acted on,
// its letters keep their case (Caps Lock is the keyboard's), and a paste far
// longer than the field keeps only what fits, with one tone: the keyboard is
// free again at once (a tone per refused character held it for seconds).
TEST_F(KeysE2E, BracketedPasteIsTextOnly) {
  SKIP_WITHOUT_TMUX();
  Open_User_Editor();
  Edit();
  t_.Send_Keys({"M-d"});
  t_.Send_Bytes("\x1b[200~Pasted\r\x1b\x03 Name\n\x1b[201~");
  ASSERT_TRUE(t_.Wait_For_Text("Pasted Name")) << t_.Dump();
  EXPECT_TRUE(t_.Shows("Please Enter User's Name")) << t_.Dump();
  t_.Send_Keys({"M-d"});
  t_.Send_Bytes("\x1b[200~" + std::string(300, 'x') + "\x1b[201~");
  t_.Send_Keys({"F10"});
  // The form keeps 39 characters; the file's name holds 35, capitalised.
  EXPECT_TRUE(Stored_Name_Is("X" + std::string(34, 'x')))
      << Name_Of(Read_Bytes(t_.Work() + "/ZILVAR.USR"), 0) << t_.Dump();
  // A paste outside a form is no keys either: no E, no D.
  t_.Send_Bytes("\x1b[200~ed\r\x1b[201~");
  t_.Send_Keys({"n"});
  ASSERT_TRUE(t_.Wait_For_Text("User Number #:  2")) << t_.Dump();
  EXPECT_FALSE(t_.Shows("Please Enter User's Name")) << t_.Dump();
  EXPECT_FALSE(t_.Shows("Delete")) << t_.Dump();
  Quit();
}

// A click whose press and release come in one read counts: left is Enter
// (the next field), right is Esc (the form is left).
TEST_F(KeysE2E, AQuickClickCounts) {
  SKIP_WITHOUT_TMUX();
  Open_User_Editor();
  Edit();
  t_.Send_Bytes(Press(0) + Release(0));
  ASSERT_TRUE(t_.Wait_For_Text("Please Enter User's Score")) << t_.Dump();
  t_.Send_Bytes(Press(2) + Release(2));
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t_.Shows("Please Enter User's Score"); }))
      << t_.Dump();
  EXPECT_TRUE(t_.Shows("User Number #:  1")) << t_.Dump();
  Quit();
}

// Esc, and the rest of an arrow key later (a slow link): the arrow key, not a
// cancelled form. ESCDELAY sets the wait, as in ncurses programs; a lone Esc
// still leaves the form once it has passed.
TEST_F(KeysE2E, EscThenTheRestOfTheSequenceLaterIsTheArrowKey) {
  SKIP_WITHOUT_TMUX();
  Open_User_Editor("/usr/bin/env", {"ESCDELAY=3000", kBinary});
  Edit();
  t_.Send_Bytes("\x1b");
  // The gap a slow link puts between the packets (input timing, not a wait
  // for a result).
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  t_.Send_Bytes("[B");
  ASSERT_TRUE(t_.Wait_For_Text("Please Enter User's Score")) << t_.Dump();
  t_.Send_Bytes("\x1b");
  ASSERT_TRUE(TmuxSession::Wait_For([&] { return !t_.Shows("Please Enter User's Score"); }))
      << t_.Dump();
  EXPECT_EQ(Read_Bytes(t_.Work() + "/ZILVAR.USR"), users_);
  Quit();
}

// Ctrl-Z under a shell with job control: the terminal is given back while
// stopped, and fg brings back the same screen with the modes on again.
TEST_F(KeysE2E, CtrlZSuspendsAndFgBringsTheScreenBack) {
  SKIP_WITHOUT_TMUX();
  Open_User_Editor("/bin/bash", {"-c", "set -m; '" + kBinary +
                                           "'; code=$?; echo KROVNEST-STOPPED; read line; fg"});
  t_.Send_Keys({"C-z"});
  ASSERT_TRUE(t_.Wait_For_Text("KROVNEST-STOPPED")) << t_.Dump();
  EXPECT_EQ(t_.Format("#{alternate_on}"), "0");
  EXPECT_EQ(t_.Format("#{mouse_any_flag}#{mouse_sgr_flag}"), "00");
  EXPECT_FALSE(t_.Shows("User Number #:  1")) << t_.Dump();
  t_.Send_Keys({"Enter"});
  ASSERT_TRUE(t_.Wait_For_Text("User Number #:  1")) << t_.Dump();
  EXPECT_TRUE(t_.Shows("Total User Number #: 3")) << t_.Dump();
  EXPECT_EQ(t_.Format("#{alternate_on}"), "1");
  EXPECT_EQ(t_.Format("#{mouse_any_flag}#{mouse_sgr_flag}"), "11");
  // Keys work as before.
  t_.Send_Text("n");
  ASSERT_TRUE(t_.Wait_For_Text("User Number #:  2")) << t_.Dump();
  Quit();
}

// 80 x 24, the usual SSH window: the notice says how to get the 25th row.
TEST(SmallWindowE2E, EightyByTwentyFourSaysHowToGetOneMoreRow) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(80, 24);
  ASSERT_TRUE(t.Start(kBinary));
  ASSERT_TRUE(t.Wait_For_Text("This one is 80 x 24: please make it larger.")) << t.Dump();
  EXPECT_TRUE(t.Shows("resize the window")) << t.Dump();
  EXPECT_TRUE(t.Shows("resize -s 25 80")) << t.Dump();
  EXPECT_TRUE(t.Shows("PuTTY")) << t.Dump();
  t.Resize(80, 25);
  ASSERT_TRUE(t.Wait_For_Text("Zilvar & Krovnest vs 2.10")) << t.Dump();
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255) << t.Dump();
}

}  // namespace
