// Terminal input bytes to what the PC's keyboard BIOS and mouse driver would
// have delivered. Pure bytes in, events out: no terminal, no clock, so it can
// be tested and fuzzed. The caller owns the escape delay: when an incomplete
// sequence has waited long enough (Pending() and no new bytes for ~50 ms),
// it calls Timeout(), which reads a lone ESC as the Esc key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc.h"

namespace platform {

struct InputEvent {
  enum class Kind : uint8_t { kKey, kMouse, kBreak };
  Kind Type = Kind::kKey;
  Keystroke Key{};  // kKey
  int Col = 0;      // kMouse: 0-based cell
  int Row = 0;
  bool Left = false;
  bool Right = false;
  bool operator==(const InputEvent&) const = default;

  static InputEvent Key_Event(uint8_t ch, uint8_t scan) { return {Kind::kKey, {ch, scan}}; }
  static InputEvent Mouse_Event(int col0, int row0, bool left, bool right) {
    return {Kind::kMouse, {}, col0, row0, left, right};
  }
  static InputEvent Break_Event() { return {Kind::kBreak}; }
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
  // True while an incomplete sequence (or UTF-8 character) waits.
  bool Pending() const { return !buffer_.empty(); }
  // No more bytes came within the escape delay: resolve what waits (a lone
  // ESC is Esc, ESC plus one character is that Alt key, a cut-off sequence
  // is dropped).
  std::vector<InputEvent> Timeout();

 private:
  void Run(bool final, std::vector<InputEvent>& out);
  size_t Take(std::string_view s, bool final, std::vector<InputEvent>& out);
  size_t Take_Escape(std::string_view s, bool final, std::vector<InputEvent>& out);
  size_t Take_Utf8(std::string_view s, bool final, std::vector<InputEvent>& out);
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
};

// The Unicode character to its CP437 code (128-255 only; 0 when there is
// none). Typed non-ASCII characters arrive this way.
uint8_t Unicode_To_Cp437(char32_t c);

}  // namespace platform
