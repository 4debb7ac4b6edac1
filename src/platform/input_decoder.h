// Terminal input bytes to what the PC's keyboard BIOS and mouse driver would
// have delivered. Pure bytes in, events out: no terminal, no clock, so it can
// be tested and fuzzed. The caller owns the escape delay: when an incomplete
// sequence has waited long enough (Pending() and no new bytes within the
// delay), it calls Timeout(), which reads a lone ESC as the Esc key.
//
// Typed characters outside ASCII (UTF-8) come as text keystrokes, never as
// key codes; a high byte that is no UTF-8 is the 8-bit form of an Alt key
// (a terminal with its meta key setting the eighth bit). A bracketed paste
// (ESC [200~ ... ESC [201~) gives its printable characters as pasted text
// and drops everything else in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc.h"

namespace platform {

struct InputEvent {
  // kPaste is one character of a paste (Key, always Text); kSuspend is
  // Ctrl-Z.
  enum class Kind : uint8_t { kKey, kMouse, kBreak, kPaste, kPasteEnd, kSuspend };
  Kind Type = Kind::kKey;
  Keystroke Key{};  // kKey, kPaste
  int Col = 0;      // kMouse: 0-based cell
  int Row = 0;
  bool Left = false;
  bool Right = false;
  bool operator==(const InputEvent&) const = default;

  static InputEvent Key_Event(uint8_t ch, uint8_t scan) { return {Kind::kKey, {ch, scan}}; }
  static InputEvent Mouse_Event(int col0, int row0, bool left, bool right) {
    return {Kind::kMouse, {}, col0, row0, left, right};
  }
  static InputEvent Text_Event(uint8_t cp437) { return {Kind::kKey, {cp437, 0, true}}; }
  static InputEvent Paste_Event(uint8_t cp437) { return {Kind::kPaste, {cp437, 0, true}}; }
  static InputEvent Break_Event() { return {Kind::kBreak}; }
  static InputEvent Paste_End_Event() { return {Kind::kPasteEnd}; }
  static InputEvent Suspend_Event() { return {Kind::kSuspend}; }
};

class InputDecoder {
 public:
  // rxvt numbers its shifted function keys its own way (ESC [25~ is
  // Shift-F3 there, Shift-F1 on the Linux console).
  enum class Flavour { kStandard, kRxvt };
  explicit InputDecoder(Flavour flavour = Flavour::kStandard) : flavour_(flavour) {}

  // A key string of the running terminal (from its terminfo entry). It wins
  // over the built-in reading of the same bytes. Strings that do not start
  // with ESC, or that would swallow mouse reports, are refused (false).
  bool Add_Key_String(std::string_view bytes, Keystroke key);

  // Decodes as much as the bytes allow; an incomplete tail waits for the
  // next Feed or for Timeout.
  std::vector<InputEvent> Feed(std::string_view bytes);
  // True while an incomplete sequence (or UTF-8 character) waits, and
  // throughout a paste.
  bool Pending() const { return !buffer_.empty() || in_paste_; }
  bool In_Paste() const { return in_paste_; }
  // No more bytes came within the escape delay (in a paste: within the
  // paste's longer gap): resolve what waits (a lone ESC is Esc, ESC plus one
  // character is that Alt key, a lone high byte its 8-bit Alt key, a cut-off
  // sequence is dropped, a paste whose end never came ends).
  std::vector<InputEvent> Timeout();

 private:
  void Run(bool final, std::vector<InputEvent>& out);
  size_t Take(std::string_view s, bool final, std::vector<InputEvent>& out);
  size_t Take_Escape(std::string_view s, bool final, std::vector<InputEvent>& out);
  // Take_Escape by what follows the ESC: a CSI or SS3 introducer, a second
  // ESC (Alt in front of a sequence), or one byte (an Alt key).
  size_t Take_Sequence(std::string_view s, bool final, std::vector<InputEvent>& out);
  size_t Take_Double_Escape(std::string_view s, bool final, std::vector<InputEvent>& out);
  size_t Take_Alt(std::string_view s, bool final, std::vector<InputEvent>& out);
  size_t Take_Utf8(std::string_view s, bool final, std::vector<InputEvent>& out);
  size_t Take_Pasted(std::string_view s, bool final, std::vector<InputEvent>& out);
  // The longest terminal key string s starts with.
  struct TableMatch {
    size_t Length = 0;  // 0: none
    Keystroke Key{};
    bool May_Extend = false;  // a longer key string may still come
  };
  TableMatch Match_Key_String(std::string_view s) const;
  // Length of the CSI or SS3 sequence at s (which starts ESC [ or ESC O):
  // > 0 complete, 0 incomplete, < 0 broken after -n bytes.
  static long Sequence_Length(std::string_view s);
  // Decodes one complete CSI/SS3 sequence; extra_mods adds modifiers (an
  // ESC in front means Alt).
  void Decode_Sequence(std::string_view seq, int extra_mods, std::vector<InputEvent>& out);
  void Decode_Mouse(int b, int x, int y, bool release, std::vector<InputEvent>& out);

  Flavour flavour_;
  std::string buffer_;
  std::map<std::string, Keystroke, std::less<>> strings_;
  bool left_ = false;
  bool right_ = false;
  bool in_paste_ = false;
};

// One UTF-8 character at the front of s, whose first byte is 0x80 or above:
// never an overlong form or a surrogate.
struct Utf8Read {
  enum Status { kChar, kIncomplete, kBroken } Status;
  size_t Used;  // kChar: its bytes; kBroken: the bytes to drop
  char32_t Code;
};
Utf8Read Read_Utf8(std::string_view s);

// The Unicode character to its CP437 code (128-255 only; 0 when there is
// none). Typed non-ASCII characters arrive this way.
uint8_t Unicode_To_Cp437(char32_t c);

}  // namespace platform
