// The terminal backend in a real terminal: every CP437 code as its glyph,
// the DOS colours and the monochrome attributes, the cursor, keys as tmux
// sends them, and what Halt prints. A helper program (this test binary,
// started in the pane with a filter) draws a fixed screen and echoes each
// keystroke it reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/terminal.h"
#include "support/cp437_glyphs.h"
#include "support/e2e.h"
#include "tui/screen.h"

namespace {

using testing_support::PaneCell;
using testing_support::TmuxSession;

// Start_Helper sets this variable for the pane. Without it the helper test skips, so a plain run
// that includes disabled tests does not sit in its endless key loop.
constexpr char kHelperVariable[] = "KROVNEST_PANE_HELPER";
constexpr int kGlyphRow = 1;    // rows 1-8: codes 0-255, 32 to a row
constexpr int kColourRow = 10;  // rows 10-17: background 0-7, foreground 0-15 across
// Drawn after the glyphs and colours, which is why Start_Helper watches this row to learn that the
// screen is there.
constexpr int kAttrRow = 18;
constexpr int kKeyRow = 22;

// Attribute samples on row 18.
struct AttrSample {
  char ch;
  uint8_t attr;
};
// Order matters: sample i stands in column i + 1, the tests pick cells by index, and Start_Helper
// waits for the leading B, R, U.
constexpr AttrSample kAttrSamples[] = {
    {'B', 0x87}, {'R', 0x70}, {'U', 0x01}, {'H', 0x0F}, {'N', 0x00}, {'P', 0x07}, {'V', 0x09},
};

// Column and row count from 1. A cell holds the character in its low byte and the attribute in its
// high byte: 'B' with 87h at column 1, row 18 stores 8742h at index 17 * 80 + 0 = 1360.
void Put(int col, int row, uint8_t attr, uint8_t ch) {
  platform::Display_Memory[(row - 1) * 80 + (col - 1)] = static_cast<uint16_t>(ch | (attr << 8));
}

// The helper itself: runs only inside a pane (the variable is set there).
TEST(PaneHelper, DISABLED_Screen) {
  if (!std::getenv(kHelperVariable)) GTEST_SKIP() << "runs only inside a tmux pane";
  auto backend = platform::Make_Terminal_Backend();
  ASSERT_TRUE(backend);
  // Only the raw pointer is handed over; the local keeps the backend alive while the key loop
  // runs.
  platform::Install_Backend(backend.get());
  // Code 65 ('A') lands in column 1 + 65 % 32 = 2, row 1 + 65 / 32 = 3.
  for (int code = 0; code < 256; ++code)
    Put(1 + code % 32, kGlyphRow + code / 32, 0x07, static_cast<uint8_t>(code));
  // Backgrounds stop at 7, so the highest attribute is 7Fh and the blink bit stays clear
  // throughout this block.
  for (int back = 0; back < 8; ++back)
    for (int fore = 0; fore < 16; ++fore)
      Put(1 + fore, kColourRow + back, static_cast<uint8_t>(back * 16 + fore), 'X');
  int col = 1;
  for (const auto& s : kAttrSamples) Put(col++, kAttrRow, s.attr, static_cast<uint8_t>(s.ch));
  // The cursor position counts from 0, unlike Put: this is the tenth column of the twentieth row,
  // which tmux also reports as 9,19.
  platform::Set_Cursor_Position(9, 19);
  // The running number makes each echo different, so a test can tell a second Escape from the
  // first one's leftover text.
  for (int n = 1;; ++n) {
    platform::Keystroke k = platform::Read_Key();
    // Cursor row 2, counted from 0, leaves two rows above it: the glyphs for codes 0-63. The
    // cursor, the keep flag and the closing text must all be set before Halt ends the program.
    if (k.Char == 'q') {
      platform::Set_Cursor_Position(0, 2);
      platform::Keep_Screen_On_Exit(true);
      platform::Print_After_Restore("helper done\n");
      platform::Halt(7);
    }
    if (k.Char == 'h') platform::Set_Cursor_Position(9, 25);  // below the screen: hidden
    if (k.Char == 'v') platform::Set_Cursor_Position(9, 19);
    std::string text = "n=" + std::to_string(n) + " k=" + std::to_string(k.Char) + "," +
                       std::to_string(k.Scan) + ";";
    // Padding to a fixed width wipes the tail of a longer echo left by the key before.
    text.resize(30, ' ');
    Write_At(1, kKeyRow, 15, 0, text);
  }
}

std::string Self() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating zero, so the length comes from its result. A failure gives an
  // empty string, which Start_Helper turns into false.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs this same binary through env, filtered to the helper test; the extra flag is needed because
// its name starts with DISABLED_. Returns true only once the sample row shows, so callers can read
// the screen at once.
bool Start_Helper(TmuxSession& t, const std::string& term, const std::string& lang = "C.UTF-8") {
  std::string self = Self();
  if (self.empty()) return false;
  return t.Start(
             "env", term, lang,
             {std::string(kHelperVariable) + "=1", self,
              "--gtest_filter=PaneHelper.DISABLED_Screen", "--gtest_also_run_disabled_tests"}) &&
         TmuxSession::Wait_For([&] { return t.Row(kAttrRow).rfind(U"BRU", 0) == 0; });
}

// DOS colour numbers as ANSI ones: the terminal's blue is 4, its red 1.
int Ansi(int dos) {
  // Red and blue swap places and the bright bit carries over: DOS 12 (light red) becomes 1 + 8 =
  // 9.
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[dos & 7] + (dos & 8);
}

TEST(TerminalE2E, EveryCodePage437CodeShowsAsItsGlyph) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Start_Helper(t, "tmux-256color")) << t.Dump();
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(t.Row(kGlyphRow + row).substr(0, 32), testing_support::kCp437Rows[row])
        << "codes from " << row * 32;
  }
  // The helper has no case for Ctrl-C, so the 255 comes from the platform code beneath it.
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
}

TEST(TerminalE2E, DosColoursOnSixteenAndEightColourTerminals) {
  SKIP_WITHOUT_TMUX();
  for (const char* term : {"tmux-256color", "xterm"}) {
    SCOPED_TRACE(term);
    const bool sixteen = std::string(term) != "xterm";
    TmuxSession t;
    ASSERT_TRUE(Start_Helper(t, term)) << t.Dump();
    for (int back = 0; back < 8; ++back) {
      auto cells = t.Cells(kColourRow + back);
      ASSERT_GE(cells.size(), 16u) << t.Dump();
      for (int fore = 0; fore < 16; ++fore) {
        SCOPED_TRACE("fore " + std::to_string(fore) + " back " + std::to_string(back));
        const PaneCell& c = cells[static_cast<size_t>(fore)];
        EXPECT_EQ(c.Ch, U'X');
        EXPECT_EQ(c.Back, Ansi(back));
        // With eight colours the bright half is shown as the base colour plus bold: DOS 12 must
        // read as colour 1 and bold, not as colour 9.
        if (sixteen) {
          EXPECT_EQ(c.Fore, Ansi(fore));
          EXPECT_FALSE(c.Bold);
        } else {
          EXPECT_EQ(c.Fore, Ansi(fore & 7));
          EXPECT_EQ(c.Bold, fore >= 8);
        }
      }
    }
    auto attrs = t.Cells(kAttrRow);
    ASSERT_GE(attrs.size(), 7u);
    // 87h is the blink bit plus grey on black, so the background must be 0 and not a bright 8.
    EXPECT_TRUE(attrs[0].Blink);  // the blink bit
    EXPECT_EQ(attrs[0].Back, 0);
    // On a colour terminal 70h is a real grey background; reverse video is for the monochrome
    // case.
    EXPECT_EQ(attrs[1].Back, 7);
    EXPECT_FALSE(attrs[1].Reverse);
    t.Send_Keys({"C-c"});
    EXPECT_EQ(t.Exit_Code(), 255);
  }
}

TEST(TerminalE2E, MonochromeTerminalShowsTheMonochromeAdaptersAttributes) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Start_Helper(t, "vt100")) << t.Dump();
  auto a = t.Cells(kAttrRow);
  ASSERT_GE(a.size(), 7u) << t.Dump();
  // -1 is the terminal's own colour: no colour may be sent at all.
  for (const auto& c : a) EXPECT_EQ(c.Fore, -1);
  EXPECT_TRUE(a[0].Blink);      // 87h: blinking
  EXPECT_TRUE(a[1].Reverse);    // 70h: reverse
  EXPECT_TRUE(a[2].Underline);  // 01h: underline
  EXPECT_FALSE(a[2].Bold);
  EXPECT_TRUE(a[3].Bold);                                                   // 0Fh: bright
  EXPECT_EQ(a[4].Ch, U' ');                                                 // 00h: hidden
  EXPECT_FALSE(a[5].Bold || a[5].Reverse || a[5].Underline || a[5].Blink);  // 07h: normal
  EXPECT_TRUE(a[6].Underline && a[6].Bold);                                 // 09h: bright underline
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
}

TEST(TerminalE2E, CursorStandsWhereTheBiosPutItAndHidesBelowTheScreen) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Start_Helper(t, "tmux-256color")) << t.Dump();
  // Polled, because the helper moves the cursor only after drawing the row that Start_Helper waits
  // for.
  EXPECT_TRUE(TmuxSession::Wait_For([&] {
    return t.Format("#{cursor_x},#{cursor_y},#{cursor_flag}") == "9,19,1";
  })) << t.Format("#{cursor_x},#{cursor_y},#{cursor_flag}");
  t.Send_Text("h");
  EXPECT_TRUE(TmuxSession::Wait_For([&] { return t.Format("#{cursor_flag}") == "0"; }));
  t.Send_Text("v");
  EXPECT_TRUE(TmuxSession::Wait_For(
      [&] { return t.Format("#{cursor_x},#{cursor_y},#{cursor_flag}") == "9,19,1"; }));
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
}

TEST(TerminalE2E, KeysArriveAsTheBiosWouldGiveThem) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Start_Helper(t, "tmux-256color")) << t.Dump();
  // The wanted text is the character code, then the scan code. Keys without a character give 0
  // first; typed characters outside ASCII give their code page 437 code and scan code 0, as é
  // gives 130,0.
  struct Key {
    std::vector<std::string> keys;  // send-keys names, or one literal text (prefix "=")
    const char* want;
  } keys[] = {
      {{"F1"}, "0,59"},       {{"F4"}, "0,62"},      {{"F5"}, "0,63"},     {{"F10"}, "0,68"},
      {{"F11"}, "0,133"},     {{"F12"}, "0,134"},    {{"S-F1"}, "0,84"},   {{"C-F2"}, "0,95"},
      {{"M-F3"}, "0,106"},    {{"Home"}, "0,71"},    {{"End"}, "0,79"},    {{"PPage"}, "0,73"},
      {{"NPage"}, "0,81"},    {{"IC"}, "0,82"},      {{"DC"}, "0,83"},     {{"Up"}, "0,72"},
      {{"Down"}, "0,80"},     {{"Left"}, "0,75"},    {{"Right"}, "0,77"},  {{"C-Left"}, "0,115"},
      {{"C-Right"}, "0,116"}, {{"C-Home"}, "0,119"}, {{"C-End"}, "0,117"}, {{"C-PPage"}, "0,132"},
      {{"C-NPage"}, "0,118"}, {{"BTab"}, "0,15"},    {{"M-a"}, "0,30"},    {{"M-x"}, "0,45"},
      {{"M-1"}, "0,120"},     {{"M-0"}, "0,129"},    {{"M-="}, "0,131"},   {{"Enter"}, "13,28"},
      {{"BSpace"}, "8,14"},   {{"Tab"}, "9,15"},     {{"Escape"}, "27,1"}, {{"C-a"}, "1,30"},
      {{"=a"}, "97,30"},      {{"=é"}, "130,0"},     {{"=░"}, "176,0"},    {{"Escape"}, "27,1"},
  };
  int n = 0;
  for (const auto& k : keys) {
    SCOPED_TRACE(k.keys[0]);
    if (k.keys[0][0] == '=' && k.keys[0].size() > 1) {
      t.Send_Text(k.keys[0].substr(1));
    } else {
      t.Send_Keys(k.keys);
    }
    // The count must keep step with the helper's, so a lost or doubled key fails here: F5, third
    // in the table, wants "n=3 k=0,63;". Waiting for each echo before the next key also keeps an
    // Escape from joining the following key as an Alt combination.
    std::string want = "n=" + std::to_string(++n) + " k=" + k.want + ";";
    ASSERT_TRUE(t.Wait_For_Text(want, 5000)) << "wanted " << want << "\n" << t.Dump();
  }
  t.Send_Keys({"C-c"});
  EXPECT_EQ(t.Exit_Code(), 255);
}

TEST(TerminalE2E, HaltKeepsTheTopRowsAndPrintsWhatWasAskedAfterRestoring) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t;
  ASSERT_TRUE(Start_Helper(t, "tmux-256color")) << t.Dump();
  t.Send_Text("q");
  EXPECT_EQ(t.Exit_Code(), 7) << t.Dump();
  ASSERT_TRUE(t.Wait_For_Text("KROVNEST-ENDED")) << t.Dump();
  // The pane is back on its main screen, so the texts looked for below were printed there.
  EXPECT_EQ(t.Format("#{alternate_on}"), "0");
  EXPECT_TRUE(t.Wait_For_Text(" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")) << t.Dump();
  EXPECT_TRUE(t.Wait_For_Text(" !\"#$%&'()*+,-./0123456789:;<=>?")) << t.Dump();
  EXPECT_TRUE(t.Wait_For_Text("helper done")) << t.Dump();
  // A single look with no waiting, made after the expected texts have arrived; earlier it could
  // pass on a screen not yet filled. '@' is code 64, the first of the third glyph row.
  EXPECT_FALSE(t.Wait_For_Text("@ABC", 0)) << "only the rows above the cursor";
}

}  // namespace
