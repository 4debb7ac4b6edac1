/*
 * Checks the drawing calls cell by cell on the text screen, then the codes that keys, mouse and
 * break give on a scripted machine. Screen positions count from 1, and a cell holds a character
 * and a colour attribute. Input is queued on the machine first and then drawn out by Get_Key, so
 * queueing order decides which code each call must return. Tests that loop over cases clear the
 * screen or boot again where one case could disturb the next.
 */
#include "tui/screen.h"

#include <gtest/gtest.h>

#include "support/machine.h"
#include "tui/keys.h"

namespace {

using testing_support::MachineTest;

class ScreenTest : public MachineTest {};

TEST_F(ScreenTest, AttrPacksBackgroundAndForeground) {
  // The background goes in the high four bits: 1 * 16 + 15 is 0x1F, and 8 * 16 + 7 is 0x87.
  EXPECT_EQ(Attr(15, 1), 0x1F);
  EXPECT_EQ(Attr(7, 8), 0x87);
}

TEST_F(ScreenTest, FastWriteRunsOnIntoTheNextRowAndEmptyWritesNothing) {
  auto before = Snapshot();
  Fast_Write(10, 5, 0x1F, "");
  EXPECT_EQ(Snapshot(), before);
  // Columns 70 to 80 take 11 characters and the other 69 run on into row 4, which makes 80; the
  // last 20 are dropped.
  Write_At(70, 3, 14, 1, std::string(100, 'x'));
  EXPECT_EQ(Text(70, 3, 11), std::string(11, 'x'));
  EXPECT_EQ(Text(1, 4, 69), std::string(69, 'x'));
  EXPECT_EQ(Ch(70, 4), ' ');  // only the first 80 characters
  EXPECT_EQ(At(1, 4), Attr(14, 1));
}

TEST_F(ScreenTest, WriteCenterStartColumns) {
  struct Case {
    int length;
    int start;
  } cases[] = {{22, 29}, {75, 3}, {46, 17}, {63, 9}, {80, 1}};
  // The start is 40 less half the length, rounded down: 75 gives 40 - 37 = 3. A length of 80 would
  // give 0 and starts at column 1 instead.
  for (auto c : cases) {
    // Without this the 75 characters of one case would still stand to the left of the 46 of the
    // next.
    Clear_Area(1, 10, 80, 10, 7, 0);
    Write_Center(10, 7, 0, std::string(c.length, '#'));
    EXPECT_EQ(Ch(c.start, 10), '#') << c.length;
    if (c.start > 1) {
      EXPECT_EQ(Ch(c.start - 1, 10), ' ') << c.length;
    }
    EXPECT_EQ(Ch(c.start + c.length - 1, 10), '#') << c.length;
  }
}

TEST_F(ScreenTest, RepeatCharCounts) {
  EXPECT_EQ(Repeat_Char(0, 'c'), "");
  EXPECT_EQ(Repeat_Char(80, 'c').size(), 80u);
  // One past the limit is not cut back to 80: it gives a single character.
  EXPECT_EQ(Repeat_Char(81, 'c'), "c");
}

TEST_F(ScreenTest, ClearAreaCutsAtColumn80AndSkipsInvertedRows) {
  Write_At(1, 6, 7, 0, std::string(80, 'z'));
  auto before = Snapshot();
  Clear_Area(1, 7, 80, 6, 1, 2);
  EXPECT_EQ(Snapshot(), before);
  // Column 200 must be cut to 80, or the blanks would run on into row 7.
  Clear_Area(75, 6, 200, 6, 1, 2);
  EXPECT_EQ(Text(74, 6, 7), "z      ");
  EXPECT_EQ(Ch(1, 7), ' ');
  EXPECT_EQ(At(80, 6), Attr(1, 2));
}

TEST_F(ScreenTest, BoxStyles) {
  struct Case {
    int style;
    uint8_t tl, tr, bl, br, h, v;
  } cases[] = {{0, 32, 32, 32, 32, 32, 32},       {1, 218, 191, 192, 217, 196, 179},
               {2, 201, 187, 200, 188, 205, 186}, {3, 214, 183, 211, 189, 196, 186},
               {4, 213, 184, 212, 190, 205, 179}, {7, 7, 7, 7, 7, 7, 7}};
  for (auto c : cases) {
    Clear_Area(1, 1, 80, 25, 7, 0);
    // Styles 0 to 4 pick a set of border characters; 7 is none of them, so character 7 itself
    // draws the whole border.
    Draw_Filled_Box(10, 5, 20, 9, 11, 0, c.style);
    EXPECT_EQ(Ch(10, 5), c.tl) << c.style;
    EXPECT_EQ(Ch(20, 5), c.tr) << c.style;
    EXPECT_EQ(Ch(10, 9), c.bl) << c.style;
    EXPECT_EQ(Ch(20, 9), c.br) << c.style;
    EXPECT_EQ(Ch(15, 5), c.h) << c.style;
    EXPECT_EQ(Ch(10, 7), c.v) << c.style;
    EXPECT_EQ(At(15, 7), Attr(11, 0)) << c.style;
  }
  // A one-row box shows the bottom run, written last.
  Draw_Box(1, 2, 5, 2, 7, 0, 2);
  EXPECT_EQ(Text(1, 2, 5), "\xC8\xCD\xCD\xCD\xBC");
}

TEST_F(ScreenTest, KeystrokeMapping) {
  struct Case {
    uint8_t ch, scan;
    int code;
  } cases[] = {
      {13, 28, 13},  {27, 1, 27},   {'a', 30, 'a'}, {0, 15, 143},  {0, 16, 144},  {0, 25, 153},
      {0, 30, 158},  {0, 38, 166},  {0, 44, 172},   {0, 50, 178},  {0, 59, 187},  {0, 68, 196},
      {0, 71, 199},  {0, 72, 200},  {0, 73, 201},   {0, 75, 203},  {0, 77, 205},  {0, 79, 207},
      {0, 80, 208},  {0, 81, 209},  {0, 82, 210},   {0, 83, 211},  {0, 115, 243}, {0, 116, 244},
      {0, 127, 255}, {0, 128, 134}, {0, 133, 139},  {0, 134, 140}, {0, 140, 146}, {0, 28, -1},
      {0, 14, -1},   {0, 74, -1},   {0, 76, -1},    {0, 78, -1},   {0, 141, -1},  {0, 0, -1}};
  // A nonzero character is its own code. Otherwise scan codes up to 127 get 128 added (59 gives
  // 187), and those from 128 get 6 (133 gives 139), which keeps the code within a byte. -1 marks a
  // key to throw away.
  for (auto c : cases) EXPECT_EQ(Map_Keystroke(c.ch, c.scan), c.code) << int(c.scan);
}

TEST_F(ScreenTest, GetKeySkipsThrownAwayKeysAndSwapsCaseUnderCapsLock) {
  machine().Extended(28);  // Alt-Enter: thrown away
  machine().Extended(scan::kF10);
  machine().Type("aZ");
  EXPECT_EQ(Get_Key(), key::kF10);
  // The letters were queued before the lock went on, so the swap happens when a key is read, not
  // when it is typed.
  Set_Caps_Lock(true);
  EXPECT_EQ(Get_Key(), 'A');
  EXPECT_EQ(Get_Key(), 'z');
  EXPECT_THROW(Get_Key(), platform::ScriptExhausted);
}

TEST_F(ScreenTest, CtrlBreakHaltsWith255) {
  machine().Break();
  try {
    Get_Key();
    FAIL();
  } catch (const platform::Halted& h) {
    EXPECT_EQ(h.Code, 255);
  }
}

TEST_F(ScreenTest, MouseThresholdsFromTheCentre) {
  // Pointer anchored at the centre, then moved; the first report anchors.
  struct Case {
    int dc, dr;
    int code;
  } cases[] = {{0, -1, key::kMouseUp},
               {0, 3, key::kMouseDown},
               {-4, 0, key::kMouseLeft},
               {6, 0, key::kMouseRight},
               {5, 5, key::kMouseDown}};
  // A move counts from 1 row up, 3 rows down, 4 columns left or 6 columns right. At 5 and 5 the
  // column move is still too small, so the row move decides. The quiet moves further on each stop
  // one short of a threshold.
  for (auto c : cases) {
    Boot(true, true);
    machine().Mouse(39, 12);
    machine().Mouse(39 + c.dc, 12 + c.dr);
    EXPECT_EQ(Get_Key(), c.code) << c.dc << "," << c.dr;
  }
  // Too small a move gives nothing: the next key comes through.
  struct Quiet {
    int dc, dr;
  } quiet[] = {{0, 2}, {-3, 0}, {5, 0}};
  for (auto q : quiet) {
    Boot(true, true);
    machine().Mouse(39, 12);
    machine().Mouse(39 + q.dc, 12 + q.dr);
    machine().Type("k");
    EXPECT_EQ(Get_Key(), 'k') << q.dc << "," << q.dr;
  }
}

TEST_F(ScreenTest, MouseButtons) {
  machine().Mouse(39, 12, true, false);
  EXPECT_EQ(Get_Key(), key::kMouseLeftButton);
  EXPECT_EQ(machine().Pauses.back(), 200);
  EXPECT_EQ(Get_Key(), key::kMouseLeftButton);  // still held: again on the next call
  Boot(true, true);
  machine().Mouse(39, 12, false, true);
  EXPECT_EQ(Get_Key(), key::kMouseRightButton);
  Boot(true, true);
  machine().Mouse(39, 12, true, true);  // both: no code
  machine().Type("q");
  EXPECT_EQ(Get_Key(), 'q');
}

TEST_F(ScreenTest, MonochromeTerminalIsTheMonochromeAdapter) {
  Boot(false, false);
  EXPECT_FALSE(Is_Colour_Screen());
  EXPECT_EQ(Video_Segment, kMonoSegment);
  EXPECT_FALSE(Mouse_Present);
}

}  // namespace
