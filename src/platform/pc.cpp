// State of the emulated machine shared by both backends.
#include "platform/pc.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>

#include "platform/ascii.h"

namespace platform {

uint16_t Display_Memory[kRows * kColumns];

namespace {

Backend* g_backend = nullptr;
bool g_colour = true;
CursorState g_cursor;

// BIOS keyboard buffer. A break and a paste's end are queued in order with
// the keys.
struct Entry {
  enum Kind : uint8_t { kKey, kBreak, kPasted, kPasteEnd } kind;
  Keystroke key;
};
std::deque<Entry> g_keys;
bool g_caps = false;

// Tones: one per burst of keys, one per paste.
bool g_tone_in_burst = false;  // a tone sounded and the keys waiting then are still being read
bool g_in_paste = false;       // a pasted character was read and the paste's end was not
struct HeldTone {
  int hz = 0, ms = 0;
};
std::optional<HeldTone> g_held_tone;

// Mouse driver state. Driver units: 640 x 200, 8 per cell.
bool g_mouse = false;
int g_mouse_x = 319, g_mouse_y = 103;
int g_anchor_col = -1, g_anchor_row = -1;
bool g_left = false, g_right = false;
int g_presses[2] = {0, 0};

std::optional<std::size_t> g_memory_limit;
std::string g_pending_output;
bool g_keep_screen = false;

Backend& Installed_Backend() {
  if (!g_backend) std::abort();  // nothing may run before a backend exists
  return *g_backend;
}

uint8_t Swap_Case(uint8_t c) {
  return Is_Lower_Ascii(c) ? Upper_Ascii(c) : Lower_Ascii(c);
}

}  // namespace

void Install_Backend(Backend* backend) {
  g_backend = backend;
  std::fill(std::begin(Display_Memory), std::end(Display_Memory), uint16_t{0x0720});
  g_cursor = CursorState{};
  g_keys.clear();
  g_caps = false;
  g_tone_in_burst = g_in_paste = false;
  g_held_tone.reset();
  g_mouse = backend && backend->Has_Mouse();
  g_mouse_x = 319;
  g_mouse_y = 103;
  g_anchor_col = g_anchor_row = -1;
  g_left = g_right = false;
  g_presses[0] = g_presses[1] = 0;
  g_memory_limit.reset();
  g_pending_output.clear();
  g_keep_screen = false;
  g_colour = backend ? backend->Has_Colours() : true;
}

Backend* Current_Backend() {
  return g_backend;
}

bool Colour_Display() {
  return g_colour;
}

// ---- cursor ----
void Set_Cursor_Position(uint8_t col0, uint8_t row0) {
  g_cursor.Col = col0;
  g_cursor.Row = row0;
}
void Set_Cursor_Shape(uint8_t top, uint8_t bottom) {
  g_cursor.Top = top;
  g_cursor.Bottom = bottom;
}
CursorState Get_Cursor() {
  return g_cursor;
}
bool Cursor_Is_Block(const CursorState& c) {
  // Normal is the last two scan lines (6-7 colour, 12-13 mono); anything
  // taller is shown as a block.
  int height = static_cast<int>(c.Bottom) - static_cast<int>(c.Top);
  return height > 2;
}

// ---- keyboard ----
namespace {

// A paste's end at the front of the buffer: the tone held during the paste
// sounds now, once.
void Take_Paste_Ends() {
  while (!g_keys.empty() && g_keys.front().kind == Entry::kPasteEnd) {
    g_keys.pop_front();
    g_in_paste = false;
    if (g_held_tone) {
      HeldTone t = *g_held_tone;
      g_held_tone.reset();
      Tone(t.hz, t.ms);
    }
  }
}

// The buffer ran dry: the program waits for the operator, so the next
// rejected key is a new one and may sound.
void Buffer_Ran_Dry() {
  if (g_keys.empty()) g_tone_in_burst = false;
}

}  // namespace

bool Key_Waiting() {
  Take_Paste_Ends();
  if (g_keys.empty()) Installed_Backend().Poll();
  Take_Paste_Ends();
  Buffer_Ran_Dry();
  return !g_keys.empty();
}

Keystroke Read_Key() {
  for (;;) {
    Take_Paste_Ends();
    Buffer_Ran_Dry();
    if (!g_keys.empty()) break;
    Installed_Backend().Wait();
  }
  Entry e = g_keys.front();
  g_keys.pop_front();
  if (e.kind == Entry::kBreak) Halt(255);
  Keystroke k = e.key;
  g_in_paste = e.kind == Entry::kPasted;
  // Caps Lock is the keyboard's: pasted text comes as it was copied.
  if (g_caps && k.Char != 0 && !k.Text) k.Char = Swap_Case(k.Char);
  return k;
}

void Push_Key(Keystroke k) {
  g_keys.push_back({Entry::kKey, k});
}
void Push_Break() {
  g_keys.push_back({Entry::kBreak, {}});
}
void Push_Pasted(Keystroke k) {
  k.Text = true;
  g_keys.push_back({Entry::kPasted, k});
}
void Push_Paste_End() {
  g_keys.push_back({Entry::kPasteEnd, {}});
}
void Clear_Keyboard() {
  g_keys.clear();
  g_in_paste = false;
  g_held_tone.reset();
}
bool Caps_Lock() {
  return g_caps;
}
void Set_Caps_Lock_State(bool on) {
  g_caps = on;
}

// ---- mouse ----
bool Mouse_Reset() {
  if (!g_mouse) return false;
  g_mouse_x = 319;
  g_mouse_y = 103;
  g_presses[0] = g_presses[1] = 0;
  return true;
}

void Mouse_Get(int& x, int& y, int& buttons) {
  x = g_mouse_x;
  y = g_mouse_y;
  buttons = (g_left ? 1 : 0) | (g_right ? 2 : 0);
}

void Mouse_Set(int x, int y) {
  g_mouse_x = std::clamp(x, 0, kColumns * 8 - 1);
  g_mouse_y = std::clamp(y, 0, kRows * 8 - 1);
}

int Mouse_Presses(int button) {
  if (button < 0 || button > 1) return 0;
  int n = g_presses[button];
  g_presses[button] = 0;
  return n;
}

void Mouse_Report(int col0, int row0, bool left, bool right) {
  if (g_anchor_col >= 0) {
    Mouse_Set(g_mouse_x + (col0 - g_anchor_col) * 8, g_mouse_y + (row0 - g_anchor_row) * 8);
  }
  g_anchor_col = col0;
  g_anchor_row = row0;
  if (left && !g_left) ++g_presses[0];
  if (right && !g_right) ++g_presses[1];
  g_left = left;
  g_right = right;
}

void Mouse_Forget_Anchor() {
  g_anchor_col = g_anchor_row = -1;
}

// ---- speaker, clock, waiting ----
void Tone(int hz, int ms) {
  if (g_in_paste) {
    g_held_tone = HeldTone{hz, ms};
    return;
  }
  if (g_tone_in_burst) return;
  Installed_Backend().Tone(hz, ms);
  // Keys that came meanwhile, or were waiting already, belong to this tone.
  g_tone_in_burst = true;
}
void Pause(int ms) {
  Installed_Backend().Pause(ms);
}
DateTime Now() {
  return Installed_Backend().Now();
}
void Wait() {
  Installed_Backend().Wait();
}
void Present() {
  Installed_Backend().Present();
}

// ---- heap ----
std::size_t Largest_Free_Block() {
  return g_memory_limit ? *g_memory_limit : std::numeric_limits<std::size_t>::max() / 2;
}
void Set_Memory_Limit(std::optional<std::size_t> bytes) {
  g_memory_limit = bytes;
}

// ---- ending ----
void Print_After_Restore(std::string_view text) {
  g_pending_output += text;
}
void Keep_Screen_On_Exit(bool keep) {
  g_keep_screen = keep;
}
const std::string& Pending_Output() {
  return g_pending_output;
}
bool Keep_Screen() {
  return g_keep_screen;
}

std::string Kept_Screen_Text() {
  std::string out;
  int rows = std::min<int>(g_cursor.Row, kRows);
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < kColumns; ++c)
      line += static_cast<char>(Display_Memory[r * kColumns + c] & 0xFF);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
    out += Cp437_To_Utf8(line);
    out += '\n';
  }
  return out;
}

void Halt(int code) {
  Installed_Backend().Halt(code);
  std::abort();  // a backend never returns from Halt
}

}  // namespace platform
