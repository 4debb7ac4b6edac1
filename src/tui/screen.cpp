/*
 * Draws text, boxes and cleared areas as cells of character and attribute on an 80-column grid,
 * and turns keystrokes and mouse movement into one-byte key codes. Drawing goes through
 * Fast_Write, which alone clips to the write target. The functions that read cells back look at
 * the display memory itself, so they do not see what is drawn while Write_Target points elsewhere.
 * Both key readers share one loop that runs the idle hook, then looks at the mouse, then at the
 * keyboard. The two start-up functions reset the shared globals, so settings must be made after
 * them.
 */
#include "tui/screen.h"

#include "platform/pc.h"

uint16_t Video_Segment = kColourSegment;
// Write_Target and Write_Target_Cells must change together, since Fast_Write clips by the count
// alone.
uint16_t* Write_Target = platform::Display_Memory;
int Write_Target_Cells = platform::kRows * platform::kColumns;
bool Snow_Check = false;
uint8_t Plain_Fore = 15;
uint8_t Plain_Back = 0;
bool Mouse_Present = false;
int16_t Mouse_X_Threshold = 0;

namespace {

// Stands in for no hook, so the wait loop can call g_idle_hook without a test.
void Do_Nothing() {}
IdleProc g_idle_hook = Do_Nothing;

struct BoxChars {
  uint8_t tl, tr, bl, br, h, v;
};

BoxChars Box_For(int style) {
  switch (style) {
    case 0:
      return {32, 32, 32, 32, 32, 32};
    case 1:
      return {218, 191, 192, 217, 196, 179};
    case 2:
      return {201, 187, 200, 188, 205, 186};
    case 3:
      return {214, 183, 211, 189, 196, 186};
    case 4:
      return {213, 184, 212, 190, 205, 179};
    // Any other style number is itself the character drawn: 42 makes a box of asterisks.
    default: {
      auto c = static_cast<uint8_t>(style & 0xFF);
      return {c, c, c, c, c, c};
    }
  }
}

std::string_view First_80(std::string_view text) {
  return text.substr(0, 80);
}

}  // namespace

void Screen_Start_Up() {
  // A terminal without colours stands in for the monochrome adapter.
  Video_Segment = platform::Colour_Display() ? kColourSegment : kMonoSegment;
  Snow_Check = false;
  Write_Target = platform::Display_Memory;
  Write_Target_Cells = platform::kRows * platform::kColumns;
  Plain_Fore = 15;
  Plain_Back = 0;
}

void Keyboard_Start_Up() {
  Mouse_Present = platform::Mouse_Reset();
  Mouse_X_Threshold = Mouse_Present ? 1 : 0;
  g_idle_hook = Do_Nothing;
}

// Foreground 14 on background 1 gives 30.
uint8_t Attr(uint8_t fore, uint8_t back) {
  return static_cast<uint8_t>(back * 16 + fore);
}

void Fast_Write(int col, int row, uint8_t attr, std::string_view text) {
  // Text runs on into the next row. Cells past the end of the target (the PC
  // would write unseen display memory there) are dropped.
  long offset = (static_cast<long>(row) - 1) * 80 + (col - 1);
  // Cells before the start are skipped one by one, so text at column -1 of row 1 loses two
  // characters and the rest appears.
  for (char ch : text) {
    long cell = offset;
    if (cell >= 0 && cell < Write_Target_Cells)
      Write_Target[cell] = static_cast<uint16_t>(static_cast<uint8_t>(ch) | (attr << 8));
    ++offset;
  }
}

void Write_At(int col, int row, uint8_t fore, uint8_t back, std::string_view text) {
  Fast_Write(col, row, Attr(fore, back), First_80(text));
}

void Write_Center(int row, uint8_t fore, uint8_t back, std::string_view text) {
  std::string_view t = First_80(text);
  int col = 40 - static_cast<int>(t.size()) / 2;
  if (col < 1) col = 1;  // an 80-character text starts at column 1
  Fast_Write(col, row, Attr(fore, back), t);
}

void Write_Plain(int col, int row, std::string_view text) {
  Fast_Write(col, row, Attr(Plain_Fore, Plain_Back), First_80(text));
}

std::string Repeat_Char(int n, char ch) {
  // The count wraps at 256, and above 80 it shrinks to one character: 300 gives 44, 100 gives 1,
  // and -1 becomes 255 and also gives 1.
  n &= 0xFF;
  if (n == 0) return {};
  if (n > 80) return std::string(1, ch);
  return std::string(static_cast<size_t>(n), ch);
}

void Clear_Area(int x1, int y1, int x2, int y2, uint8_t fore, uint8_t back) {
  if (x2 > 80) x2 = 80;
  for (int row = y1; row <= y2; ++row)
    Fast_Write(x1, row, Attr(fore, back), Repeat_Char(x2 - x1 + 1, ' '));
}

void Draw_Box(int x1, int y1, int x2, int y2, uint8_t fore, uint8_t back, int style) {
  BoxChars b = Box_For(style);
  uint8_t a = Attr(fore, back);
  auto ch = [](uint8_t c) { return std::string(1, static_cast<char>(c)); };
  Fast_Write(x1, y1, a, ch(b.tl));
  Fast_Write(x1 + 1, y1, a, Repeat_Char(x2 - x1 - 1, static_cast<char>(b.h)));
  Fast_Write(x2, y1, a, ch(b.tr));
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    Fast_Write(x1, row, a, ch(b.v));
    Fast_Write(x2, row, a, ch(b.v));
  }
  Fast_Write(x1, y2, a, ch(b.bl));
  Fast_Write(x1 + 1, y2, a, Repeat_Char(x2 - x1 - 1, static_cast<char>(b.h)));
  Fast_Write(x2, y2, a, ch(b.br));
}

void Draw_Filled_Box(int x1, int y1, int x2, int y2, uint8_t fore, uint8_t back, int style) {
  Draw_Box(x1, y1, x2, y2, fore, back, style);
  Clear_Area(x1 + 1, y1 + 1, x2 - 1, y2 - 1, fore, back);
}

bool Is_Colour_Screen() {
  return Video_Segment == kColourSegment;
}

void Set_Idle_Hook(IdleProc p) {
  g_idle_hook = p ? p : Do_Nothing;
}

void Set_Caps_Lock(bool on) {
  platform::Set_Caps_Lock_State(on);
}

// A character comes back as it is. With ch 0, the listed scan codes gain 128 (Ctrl-Left, 115,
// gives 243), 128 to 140 gain 6, and the rest give -1, which the reader skips.
int Map_Keystroke(uint8_t ch, uint8_t scan) {
  if (ch != 0) return ch;
  int s = scan;
  bool kept = s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) ||
              (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 || s == 77 ||
              (s >= 79 && s <= 127);
  if (kept) return (s + 128) & 0xFF;
  if (s >= 128 && s <= 140) return s + 6;
  return -1;
}

namespace {

// One pass of the mouse part of the wait loop; 0 when no code.
uint8_t Mouse_Code() {
  int x, y, buttons;
  platform::Mouse_Get(x, y, buttons);
  if (buttons == 0) {
    // A press seen since the last look counts as the button held once, even
    // when its release came in the same read (a quick click, a tap).
    bool left = platform::Mouse_Presses(0) > 0;
    bool right = platform::Mouse_Presses(1) > 0;
    buttons = (left ? 1 : 0) | (right ? 2 : 0);
  }
  int col = x / 8, row = y / 8;
  uint8_t code = 0;
  if (buttons == 1) {
    code = 133;
    // The loop after the pause uses up presses made meanwhile, so a quick double click gives one
    // code.
    platform::Pause(200);
    while (platform::Mouse_Presses(0) > 0) {
    }
  } else if (buttons == 2) {
    code = 132;
    platform::Pause(200);
    while (platform::Mouse_Presses(1) > 0) {
    }
  }
  // Movement is tested after the buttons and replaces their code, vertical before horizontal. Row
  // 15 or more is down, row 11 or less is up.
  if (row - 13 > 1)
    code = 129;
  else if (13 - row > 1)
    code = 128;
  else if (col - 40 > Mouse_X_Threshold)
    code = 131;
  else if (40 - col > Mouse_X_Threshold)
    code = 130;
  return code;
}

// The wait loop and the read; text is passed over unless asked for.
KeyOrText Read_Key_Code(bool text_too) {
  // Starts the pointer at column 39, row 12, so that later positions show which way it moved; with
  // a threshold of 1 this resting place gives no code.
  if (Mouse_Present) platform::Mouse_Set(40 * 8 - 1, 13 * 8 - 1);
  for (;;) {
    for (;;) {
      g_idle_hook();
      if (Mouse_Present) {
        uint8_t code = Mouse_Code();
        if (code) return {code, false};
      }
      if (platform::Key_Waiting()) break;
      platform::Wait();
    }
    // A keystroke with no code is dropped and the next one read at once, without a turn of the
    // idle hook or the mouse.
    for (;;) {
      platform::Keystroke k = platform::Read_Key();
      if (k.Text) {
        if (text_too) return {k.Char, true};
        break;  // back to the wait loop: the clock and the mouse go on
      }
      int code = Map_Keystroke(k.Char, k.Scan);
      if (code >= 0) return {static_cast<uint8_t>(code), false};
    }
  }
}

}  // namespace

uint8_t Get_Key() {
  return Read_Key_Code(false).Code;
}

KeyOrText Get_Key_Or_Text() {
  return Read_Key_Code(true);
}

// col and row must lie on the display, as the cell is indexed directly.
uint8_t Char_At(int col, int row) {
  return static_cast<uint8_t>(platform::Display_Memory[(row - 1) * 80 + (col - 1)] & 0xFF);
}
uint8_t Attr_At(int col, int row) {
  return static_cast<uint8_t>(platform::Display_Memory[(row - 1) * 80 + (col - 1)] >> 8);
}
// Runs on into the next row, and comes back shorter than length at the end of the display.
std::string Text_At(int col, int row, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) {
    int cell = (row - 1) * 80 + (col - 1) + i;
    if (cell < 0 || cell >= platform::kRows * platform::kColumns) break;
    s += static_cast<char>(platform::Display_Memory[cell] & 0xFF);
  }
  return s;
}
