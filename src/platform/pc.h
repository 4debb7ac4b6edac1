// The emulated PC: everything the DOS program took from the machine (display
// memory, cursor, keyboard BIOS, mouse driver, speaker, clock, heap query,
// program end) lives behind this header. Only platform/ knows that a terminal,
// or a test script, stands behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// ---- Display memory -------------------------------------------------------
// 80 x 25 cells, row after row; low byte the CP437 character, high byte the
// attribute, exactly as at B800:0000. Writing a cell changes nothing on the
// terminal until the program next waits (then the changed cells are sent).
extern uint16_t Display_Memory[kRows * kColumns];

// Decided once at start-up: true for a colour adapter (segment B800h), false
// for a monochrome one (B000h, a terminal without colours).
bool Colour_Display();

// ---- Cursor (video BIOS) ---------------------------------------------------
// Positions are 0-based as the BIOS keeps them. A row at or past kRows is
// remembered but not shown: the cursor is hidden there.
struct CursorState {
  uint8_t Col = 0;
  uint8_t Row = 0;
  uint8_t Top = 6;
  uint8_t Bottom = 7;
};
void Set_Cursor_Position(uint8_t col0, uint8_t row0);
void Set_Cursor_Shape(uint8_t top, uint8_t bottom);
CursorState Get_Cursor();
// True when the shape should be drawn as a block (start line near the top).
bool Cursor_Is_Block(const CursorState& c);

// ---- Keyboard BIOS ---------------------------------------------------------
struct Keystroke {
  uint8_t Char = 0;  // 0 for an extended key
  uint8_t Scan = 0;  // scan code
  // A character the terminal sent as text (a letter outside ASCII, or any
  // pasted character): it is only ever typed into a field, never a command.
  // Char 0 then means a character without a CP437 glyph.
  bool Text = false;
  bool operator==(const Keystroke&) const = default;
};
// Function 01h: is a keystroke waiting? Takes in whatever input is already
// there, without blocking.
bool Key_Waiting();
// Function 00h: the next keystroke, waiting for it. Letters come with their
// case swapped while Caps Lock is on. Ctrl-Break ends the program (255).
Keystroke Read_Key();
// Backends put decoded keystrokes here.
void Push_Key(Keystroke k);
// Ctrl-Break from the terminal (Ctrl-C): taken up at the next key read.
void Push_Break();
// A bracketed paste: its characters (Text keystrokes), then its end. The
// warning tones asked for while the paste is typed are held and sound once,
// when its end is read.
void Push_Pasted(Keystroke k);
void Push_Paste_End();
void Clear_Keyboard();
bool Caps_Lock();
void Set_Caps_Lock_State(bool on);

// ---- Mouse driver (int 33h) ------------------------------------------------
// Coordinates are in driver units, 8 per text cell. Movement reported by the
// terminal is applied relative to the last report, so Mouse_Set re-anchors
// the pointer the way the real driver does.
bool Mouse_Reset();                            // function 0
void Mouse_Get(int& x, int& y, int& buttons);  // function 3 (bit 0 left, bit 1 right)
void Mouse_Set(int x, int y);                  // function 4
int Mouse_Presses(int button);                 // function 5: presses since last call
// Backends feed terminal mouse reports here (0-based cells).
void Mouse_Report(int col0, int row0, bool left, bool right);
void Mouse_Forget_Anchor();  // e.g. after a resize

// ---- Speaker, pause, clock -------------------------------------------------
// Sounds, then waits the tone's duration. Tones never queue: while the
// keys that were waiting when a tone sounded are being handled (a burst of
// rejected keys), further tones are left out.
void Tone(int hz, int ms);
void Pause(int ms);
struct DateTime {
  int Year = 1994, Month = 10, Day = 24, DayOfWeek = 1;  // 0 = Sunday
  int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};
DateTime Now();

// ---- Waiting ----------------------------------------------------------------
// Presents the changed cells, then blocks until input arrives or the next
// second of the clock begins. Never spins.
void Wait();
// Sends the changed cells now (before long file work, so its window shows).
void Present();

// ---- Heap query -------------------------------------------------------------
// The largest free block, as the DOS heap would answer. Unlimited unless a
// test simulates a shortage.
std::size_t Largest_Free_Block();
void Set_Memory_Limit(std::optional<std::size_t> bytes);

// ---- Ending the program -------------------------------------------------------
// Text for standard output once the terminal is back to normal (menu
// definition errors, for instance).
void Print_After_Restore(std::string_view text);
// At Halt, clear the normal screen and put the top rows of display memory
// (down to the cursor row) back on it in their colours, the cursor where it
// stands, so a closing banner stays visible.
void Keep_Screen_On_Exit(bool keep);
// Restores the terminal first, then ends the program with code.
[[noreturn]] void Halt(int code);

// ---- Backends -----------------------------------------------------------------
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool Has_Colours() = 0;
  virtual bool Has_Mouse() = 0;
  // Take in any input already available; never blocks.
  virtual void Poll() = 0;
  // Present, then block until input was taken in or a new second began.
  virtual void Wait() = 0;
  virtual void Present() = 0;
  virtual void Tone(int hz, int ms) = 0;
  virtual void Pause(int ms) = 0;
  virtual DateTime Now() = 0;
  // Ends the program: a real backend restores the terminal, prints what was
  // asked for and exits; the scripted one throws so a test can see it.
  [[noreturn]] virtual void Halt(int code) = 0;
};

// Installs the backend and resets the emulated machine (blank display,
// cursor at 1,1, empty keyboard, Caps Lock off, mouse centred).
void Install_Backend(Backend* backend);
Backend* Current_Backend();

// What Halt is asked to print afterwards; backends read these.
const std::string& Pending_Output();
bool Keep_Screen();
// The rows to keep, as UTF-8 text, trailing blanks cut (rows 1 .. cursor row - 1).
std::string Kept_Screen_Text();

// CP437 code to its Unicode glyph; every one of the 256 codes is printable.
char32_t Cp437_To_Unicode(uint8_t code);
std::string Cp437_To_Utf8(std::string_view cp437);
// One character (below U+10000) as UTF-8 at the end of out.
void Append_Utf8(std::string& out, char32_t c);

}  // namespace platform
