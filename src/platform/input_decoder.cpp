#include "platform/input_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/scan_codes.h"

namespace platform {
namespace {

constexpr char kEsc = 0x1B;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Keystrokes the decoder makes itself.
constexpr Keystroke kEscKey{27, scan::kEsc};
constexpr Keystroke kEnterKey{13, scan::kEnter};
constexpr Keystroke kBackspaceKey{8, scan::kBackspace};
constexpr Keystroke kTabKey{9, scan::kTab};
constexpr Keystroke kAltEnter{0, scan::kEnter};
constexpr Keystroke kAltBackspace{0, scan::kBackspace};
constexpr Keystroke kAltTab{0, scan::kAltTab};
constexpr Keystroke kShiftTab{0, scan::kShiftTab};
// A sequence that runs longer than this without its final byte is junk.
constexpr size_t kMaxSequence = 32;
constexpr int kMaxParams = 8;
constexpr int kParamCap = 9999;

// Modifier bits as xterm encodes them (parameter - 1).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

// Scan codes of the US keyboard for each printable ASCII character (the key
// it is on), 0x20-0x7E.
constexpr std::array<uint8_t, 95> kAsciiScan = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // 0-9 :;<=>?
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // @A-O
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // P-Z [\]^_
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // `a-o
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,      // p-z {|}~
};

uint8_t Ascii_Scan(uint8_t c) {
  return (c >= 0x20 && c <= 0x7E) ? kAsciiScan[c - 0x20] : 0;
}

// Alt with a printable key: the BIOS gives character 0 and a scan code; the
// digit row (scan 2-13) moves up to 120-131.
Keystroke Alt_Key(uint8_t c) {
  if (c == ' ') return {32, 57};
  uint8_t s = Ascii_Scan(c);
  if (s >= 2 && s <= 13) return {0, static_cast<uint8_t>(s + 118)};
  return {0, s};
}

std::optional<Keystroke> Control_Key(uint8_t c) {
  switch (c) {
    case 0x00:
      return Keystroke{0, 3};  // Ctrl-2 / Ctrl-Space
    case 0x08:
    case 0x7F:
      return kBackspaceKey;
    case 0x09:
      return kTabKey;
    case 0x0A:
    case 0x0D:
      return kEnterKey;
    case 0x1B:
      return kEscKey;
    case 0x1C:
      return Keystroke{28, 43};
    case 0x1D:
      return Keystroke{29, 27};
    case 0x1E:
      return Keystroke{30, 7};
    case 0x1F:
      return Keystroke{31, 12};
    default:
      if (c >= 1 && c <= 26) return Keystroke{c, Ascii_Scan(static_cast<uint8_t>('a' + c - 1))};
      return std::nullopt;
  }
}

// A byte after ESC, or with the eighth bit set, as an Alt key.
std::optional<Keystroke> Alt_Byte_Key(uint8_t b) {
  if (b >= 0x20 && b <= 0x7E) return Alt_Key(b);
  switch (b) {
    case 0x0D:
    case 0x0A:
      return kAltEnter;
    case 0x7F:
    case 0x08:
      return kAltBackspace;
    case 0x09:
      return kAltTab;
    default:
      return std::nullopt;
  }
}

// The editing and cursor keys and their scan codes plain, with Ctrl, with
// Alt (Shift leaves them as they are, as on the PC).
enum class Pad { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };
struct PadCodes {
  uint8_t plain, ctrl, alt;
};
constexpr PadCodes kPadCodes[] = {
    {72, 141, 152}, {80, 145, 160}, {75, 115, 155}, {77, 116, 157}, {71, 119, 151},
    {79, 117, 159}, {73, 132, 153}, {81, 118, 161}, {82, 146, 162}, {83, 147, 163},
};

Keystroke Pad_Key(Pad p, int mods) {
  const PadCodes& c = kPadCodes[static_cast<int>(p)];
  if (mods & (kAlt | kMeta)) return {0, c.alt};
  if (mods & kCtrl) return {0, c.ctrl};
  return {0, c.plain};
}

// F1-F12; the BIOS gives Alt priority over Ctrl over Shift.
Keystroke Function_Key(int n, int mods) {
  if (n <= 10) {
    int base = (mods & (kAlt | kMeta)) ? 104 : (mods & kCtrl) ? 94 : (mods & kShift) ? 84 : 59;
    return {0, static_cast<uint8_t>(base + n - 1)};
  }
  int base = (mods & (kAlt | kMeta)) ? 139 : (mods & kCtrl) ? 137 : (mods & kShift) ? 135 : 133;
  return {0, static_cast<uint8_t>(base + n - 11)};
}

// Modifiers from an xterm parameter (2 = Shift, 3 = Alt, 5 = Ctrl, ...).
int Mods_From(int param) {
  return param >= 2 ? (param - 1) & 0xF : 0;
}

struct Params {
  char Private = 0;  // '<', '?', '>' or '=' before the numbers
  int Count = 0;
  int Value[kMaxParams] = {};
  bool Has(int i) const { return i < Count; }
  int Get(int i, int fallback) const { return (i >= 0 && i < Count) ? Value[i] : fallback; }
};

// The parameter bytes between the introducer and the final byte.
Params Parse_Params(std::string_view body) {
  Params p;
  size_t i = 0;
  if (!body.empty() && body[0] >= 0x3C && body[0] <= 0x3F) p.Private = body[i++];
  bool in_number = false;
  for (; i < body.size(); ++i) {
    char c = body[i];
    if (c >= '0' && c <= '9') {
      if (!in_number) {
        if (p.Count == kMaxParams) return p;
        p.Value[p.Count++] = 0;
        in_number = true;
      }
      int& v = p.Value[p.Count - 1];
      v = std::min(kParamCap, v * 10 + (c - '0'));
    } else if (c == ';' || c == ':') {
      if (!in_number) {
        if (p.Count == kMaxParams) return p;
        p.Value[p.Count++] = 0;  // an empty parameter
      }
      in_number = false;
    } else {
      // Intermediate bytes carry nothing we read.
      in_number = false;
    }
  }
  return p;
}

// Key code of ESC [ n ~ to a key. rxvt and the Linux console put the shifted
// function keys on 25-34, differently.
std::optional<Keystroke> Tilde_Key(int code, int mods, InputDecoder::Flavour flavour) {
  switch (code) {
    case 1:
    case 7:
      return Pad_Key(Pad::kHome, mods);
    case 2:
      return Pad_Key(Pad::kIns, mods);
    case 3:
      return Pad_Key(Pad::kDel, mods);
    case 4:
    case 8:
      return Pad_Key(Pad::kEnd, mods);
    case 5:
      return Pad_Key(Pad::kPgUp, mods);
    case 6:
      return Pad_Key(Pad::kPgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Function_Key(code - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Function_Key(code - 11, mods);
    case 23:
    case 24:
      return Function_Key(code - 12, mods);
    default:
      break;
  }
  // F13-F20 are the shifted function keys.
  constexpr int kHigh[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (kHigh[i] == code) {
      int n = (flavour == InputDecoder::Flavour::kRxvt) ? i + 3 : i + 1;
      return Function_Key(n, mods | kShift);
    }
  }
  return std::nullopt;
}

std::optional<Keystroke> Letter_Key(char final, int mods) {
  switch (final) {
    case 'A':
      return Pad_Key(Pad::kUp, mods);
    case 'B':
      return Pad_Key(Pad::kDown, mods);
    case 'C':
      return Pad_Key(Pad::kRight, mods);
    case 'D':
      return Pad_Key(Pad::kLeft, mods);
    case 'H':
      return Pad_Key(Pad::kHome, mods);
    case 'F':
      return Pad_Key(Pad::kEnd, mods);
    case 'P':
      return Function_Key(1, mods);
    case 'Q':
      return Function_Key(2, mods);
    case 'R':
      return Function_Key(3, mods);
    case 'S':
      return Function_Key(4, mods);
    default:
      return std::nullopt;
  }
}

// Keypad keys in application mode (ESC O p .. ESC O y and friends): the
// character with the keypad key's scan code.
std::optional<Keystroke> Keypad_Key(char final) {
  static constexpr std::pair<char, Keystroke> kKeys[] = {
      {'M', {13, 28}},  {'j', {'*', 55}}, {'k', {'+', 78}}, {'l', {',', 51}}, {'m', {'-', 74}},
      {'n', {'.', 83}}, {'o', {'/', 53}}, {'p', {'0', 82}}, {'q', {'1', 79}}, {'r', {'2', 80}},
      {'s', {'3', 81}}, {'t', {'4', 75}}, {'u', {'5', 76}}, {'v', {'6', 77}}, {'w', {'7', 71}},
      {'x', {'8', 72}}, {'y', {'9', 73}}, {'X', {'=', 13}},
  };
  for (const auto& [f, k] : kKeys)
    if (f == final) return k;
  return std::nullopt;
}

struct Utf8Table {
  std::array<std::pair<char32_t, uint8_t>, 128> Entries;
  Utf8Table() {
    for (int i = 0; i < 128; ++i)
      Entries[i] = {Cp437_To_Unicode(static_cast<uint8_t>(128 + i)), static_cast<uint8_t>(128 + i)};
    std::sort(Entries.begin(), Entries.end());
  }
};

}  // namespace

Utf8Read Read_Utf8(std::string_view s) {
  auto lead = static_cast<uint8_t>(s[0]);
  size_t need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {Utf8Read::kBroken, 1, 0};  // a stray continuation byte or an impossible lead
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return {Utf8Read::kIncomplete, 0, 0};
    auto b = static_cast<uint8_t>(s[i]);
    bool ok = (i == 1) ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {Utf8Read::kBroken, i, 0};  // drop what came; the byte starts anew
    cp = (cp << 6) | (b & 0x3F);
  }
  return {Utf8Read::kChar, need, cp};
}

uint8_t Unicode_To_Cp437(char32_t c) {
  static const Utf8Table table;
  auto it = std::lower_bound(table.Entries.begin(), table.Entries.end(),
                             std::pair<char32_t, uint8_t>{c, 0});
  if (it != table.Entries.end() && it->first == c) return it->second;
  return 0;
}

bool InputDecoder::Add_Key_String(std::string_view bytes, Keystroke key) {
  if (bytes.size() < 2 || bytes.size() > kMaxSequence || bytes[0] != kEsc) return false;
  // The mouse introducers (terminfo's kmous) must stay with the mouse decoder.
  if (bytes == "\x1b[M" || bytes == "\x1b[<") return false;
  strings_[std::string(bytes)] = key;
  return true;
}

std::vector<InputEvent> InputDecoder::Feed(std::string_view bytes) {
  std::vector<InputEvent> out;
  buffer_.append(bytes);
  Run(false, out);
  return out;
}

std::vector<InputEvent> InputDecoder::Timeout() {
  std::vector<InputEvent> out;
  Run(true, out);
  buffer_.clear();
  if (in_paste_) {
    in_paste_ = false;
    out.push_back(InputEvent::Paste_End_Event());
  }
  return out;
}

void InputDecoder::Run(bool final, std::vector<InputEvent>& out) {
  size_t pos = 0;
  while (pos < buffer_.size()) {
    std::string_view rest = std::string_view(buffer_).substr(pos);
    size_t n = in_paste_ ? Take_Pasted(rest, final, out) : Take(rest, final, out);
    if (n == 0) break;
    pos += n;
  }
  buffer_.erase(0, pos);
}

// Inside a paste: printable characters only, until the end marker.
size_t InputDecoder::Take_Pasted(std::string_view s, bool final, std::vector<InputEvent>& out) {
  auto c = static_cast<uint8_t>(s[0]);
  if (c == 0x1B) {
    size_t n = std::min(s.size(), kPasteEnd.size());
    if (s.substr(0, n) != kPasteEnd.substr(0, n)) return 1;  // an ESC in the text
    if (n < kPasteEnd.size()) return final ? s.size() : 0;
    in_paste_ = false;
    out.push_back(InputEvent::Paste_End_Event());
    return n;
  }
  if (c < 0x20 || c == 0x7F) return 1;  // Enter, Tab, Ctrl-C ...: never acted on
  if (c < 0x80) {
    out.push_back(InputEvent::Paste_Event(c));
    return 1;
  }
  Utf8Read r = Read_Utf8(s);
  switch (r.Status) {
    case Utf8Read::kChar:
      out.push_back(InputEvent::Paste_Event(Unicode_To_Cp437(r.Code)));
      return r.Used;
    case Utf8Read::kIncomplete:
      return final ? s.size() : 0;
    case Utf8Read::kBroken:
      break;
  }
  return r.Used;
}

// One unit (a key, a sequence, a character) from the front of s; the number
// of bytes used, 0 when it is incomplete and more may come.
size_t InputDecoder::Take(std::string_view s, bool final, std::vector<InputEvent>& out) {
  auto c = static_cast<uint8_t>(s[0]);
  if (c == 0x1B) return Take_Escape(s, final, out);
  if (c == 0x03) {
    out.push_back(InputEvent::Break_Event());
    return 1;
  }
  if (c == 0x1A) {
    out.push_back(InputEvent::Suspend_Event());
    return 1;
  }
  if (c < 0x20 || c == 0x7F) {
    if (auto k = Control_Key(c)) out.push_back({InputEvent::Kind::kKey, *k});
    return 1;
  }
  if (c < 0x80) {
    out.push_back(InputEvent::Key_Event(c, Ascii_Scan(c)));
    return 1;
  }
  return Take_Utf8(s, final, out);
}

size_t InputDecoder::Take_Utf8(std::string_view s, bool final, std::vector<InputEvent>& out) {
  auto lead = static_cast<uint8_t>(s[0]);
  // A high byte that starts no UTF-8 here is a key with the eighth bit set:
  // the 8-bit form of Alt.
  auto eight_bit_alt = [&] {
    if (auto k = Alt_Byte_Key(lead & 0x7F)) out.push_back({InputEvent::Kind::kKey, *k});
    return size_t{1};
  };
  Utf8Read r = Read_Utf8(s);
  switch (r.Status) {
    case Utf8Read::kChar:
      // A typed character, with its glyph or without (0).
      out.push_back(InputEvent::Text_Event(Unicode_To_Cp437(r.Code)));
      return r.Used;
    case Utf8Read::kIncomplete:
      if (!final) return 0;
      if (s.size() == 1) return eight_bit_alt();
      return s.size();  // a character cut off for good
    case Utf8Read::kBroken:
      break;
  }
  if (r.Used > 1) return r.Used;
  // The byte after it decides: continuation bytes make it broken UTF-8,
  // dropped with them; anything else makes it an 8-bit Alt key.
  size_t n = 1;
  while (n < s.size() && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) ++n;
  if (n == s.size() && !final) return 0;  // more of the run may come
  if (n > 1) return n;
  return eight_bit_alt();
}

long InputDecoder::Sequence_Length(std::string_view s) {
  // s starts with ESC [ or ESC O.
  const bool csi = s[1] == '[';
  size_t i = 2;
  if (csi && s.size() > 2) {
    if (s[2] == '[') {  // Linux console F1-F5: ESC [ [ A
      if (s.size() < 4) return 0;
      auto c = static_cast<uint8_t>(s[3]);
      return (c >= 0x40 && c <= 0x7E) ? 4 : -3;
    }
    if (s[2] == 'M') return s.size() >= 6 ? 6 : 0;  // X10 mouse: three raw bytes follow
  }
  for (; i < s.size(); ++i) {
    if (i >= kMaxSequence) return -static_cast<long>(i);
    auto c = static_cast<uint8_t>(s[i]);
    if (c >= 0x30 && c <= 0x3F) continue;                  // parameters
    if (csi && c == '$') return static_cast<long>(i + 1);  // rxvt's shifted keys end in $
    if (c >= 0x20 && c <= 0x2F) continue;                  // intermediates
    if (c >= 0x40 && c <= 0x7E) return static_cast<long>(i + 1);
    return -static_cast<long>(i);  // a control or non-ASCII byte cuts it off
  }
  return 0;
}

size_t InputDecoder::Take_Escape(std::string_view s, bool final, std::vector<InputEvent>& out) {
  if (s.size() == 1) {
    if (!final) return 0;
    out.push_back({InputEvent::Kind::kKey, kEscKey});
    return 1;
  }
  const char c1 = s[1];
  if (c1 == '[' || c1 == 'O') return Take_Sequence(s, final, out);
  if (c1 == kEsc) return Take_Double_Escape(s, final, out);
  return Take_Alt(s, final, out);
}

InputDecoder::TableMatch InputDecoder::Match_Key_String(std::string_view s) const {
  TableMatch m;
  for (auto it = strings_.lower_bound(s.substr(0, 2)); it != strings_.end(); ++it) {
    const std::string& k = it->first;
    if (k.compare(0, 2, s.substr(0, 2)) != 0) break;
    if (k.size() <= s.size() && s.compare(0, k.size(), k) == 0) {
      if (k.size() > m.Length) {
        m.Length = k.size();
        m.Key = it->second;
      }
    } else if (k.size() > s.size() && k.compare(0, s.size(), s) == 0) {
      m.May_Extend = true;
    }
  }
  return m;
}

// ESC [ or ESC O: a CSI or SS3 sequence; the terminal's own key string of
// the same bytes wins.
size_t InputDecoder::Take_Sequence(std::string_view s, bool final, std::vector<InputEvent>& out) {
  auto push_key = [&out](Keystroke k) { out.push_back({InputEvent::Kind::kKey, k}); };
  const TableMatch table = Match_Key_String(s);
  const auto c1 = static_cast<uint8_t>(s[1]);
  long len = Sequence_Length(s);
  if (len > 0) {
    auto n = static_cast<size_t>(len);
    if (table.Length == n) {
      push_key(table.Key);
    } else {
      Decode_Sequence(s.substr(0, n), 0, out);
    }
    return n;
  }
  if (len == 0) {
    if (!final) return 0;
    // Nothing more came: a key string of the terminal, ESC plus one
    // character typed as Alt, or a cut-off sequence dropped.
    if (table.Length == s.size()) {
      push_key(table.Key);
    } else if (s.size() == 2) {
      push_key(Alt_Key(c1));
    }
    return s.size();
  }
  // Broken: right after the introducer it was Alt-[ or Alt-O; later, the
  // partial sequence goes and the byte that cut it starts anew.
  auto n = static_cast<size_t>(-len);
  if (n == 2) push_key(Alt_Key(c1));
  return n;
}

// ESC ESC: ESC in front of a sequence is Alt (rxvt); otherwise the first
// ESC is an Esc key of its own.
size_t InputDecoder::Take_Double_Escape(std::string_view s, bool final,
                                        std::vector<InputEvent>& out) {
  auto esc_alone = [&out] {
    out.push_back({InputEvent::Kind::kKey, kEscKey});
    return size_t{1};
  };
  if (s.size() == 2) return final ? esc_alone() : 0;
  if (s[2] != '[' && s[2] != 'O') return esc_alone();
  std::string_view inner = s.substr(1);
  if (inner.size() == 2) return final ? esc_alone() : 0;
  long len = Sequence_Length(inner);
  if (len == 0 && !final) return 0;
  if (len <= 0) return esc_alone();
  Decode_Sequence(inner.substr(0, static_cast<size_t>(len)), kAlt, out);
  return static_cast<size_t>(len) + 1;
}

// ESC and one byte: a key string of the terminal (VT52's ESC A), or that
// byte typed with Alt; Esc, then the byte on its own when it is neither.
size_t InputDecoder::Take_Alt(std::string_view s, bool final, std::vector<InputEvent>& out) {
  const TableMatch table = Match_Key_String(s);
  if (table.Length > 0) {
    out.push_back({InputEvent::Kind::kKey, table.Key});
    return table.Length;
  }
  if (table.May_Extend && !final) return 0;
  if (auto k = Alt_Byte_Key(static_cast<uint8_t>(s[1]))) {
    out.push_back({InputEvent::Kind::kKey, *k});
    return 2;
  }
  out.push_back({InputEvent::Kind::kKey, kEscKey});  // Ctrl-C among them
  return 1;
}

void InputDecoder::Decode_Sequence(std::string_view seq, int extra_mods,
                                   std::vector<InputEvent>& out) {
  auto push = [&out](std::optional<Keystroke> k) {
    if (k) out.push_back({InputEvent::Kind::kKey, *k});
  };
  const char final = seq.back();
  if (seq[1] == 'O') {
    Params p = Parse_Params(seq.substr(2, seq.size() - 3));
    // Old xterm put the modifier straight after O: ESC O 5 P.
    int mods = Mods_From(p.Get(p.Count - 1, 1)) | extra_mods;
    if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl-arrows
      static constexpr Pad kArrows[] = {Pad::kUp, Pad::kDown, Pad::kRight, Pad::kLeft};
      push(Pad_Key(kArrows[final - 'a'], mods | kCtrl));
      return;
    }
    if (auto k = Letter_Key(final, mods)) return push(k);
    if (p.Count == 0 && extra_mods == 0) push(Keypad_Key(final));
    return;
  }

  // CSI.
  if (seq.size() == 6 && seq[2] == 'M') {
    auto b = static_cast<uint8_t>(seq[3]), x = static_cast<uint8_t>(seq[4]),
         y = static_cast<uint8_t>(seq[5]);
    if (b < 32 || x < 33 || y < 33) return;
    int button = (b - 32) & 3;
    bool motion = (b - 32) & 32;
    Decode_Mouse(b - 32, x - 32, y - 32, button == 3 && !motion, out);
    return;
  }
  if (seq.size() == 4 && seq[2] == '[') {
    if (final >= 'A' && final <= 'E') push(Function_Key(final - 'A' + 1, extra_mods));
    return;
  }
  Params p = Parse_Params(seq.substr(2, seq.size() - 3));
  if (p.Private == '<') {
    if ((final == 'M' || final == 'm') && p.Count == 3)
      Decode_Mouse(p.Value[0], p.Value[1], p.Value[2], final == 'm', out);
    return;
  }
  if (p.Private) return;  // replies to queries we never send

  switch (final) {
    case '~':
    case '^':
    case '$':
    case '@': {
      if (!p.Has(0)) return;
      if (final == '~' && p.Value[0] == 200 && p.Count == 1) {
        in_paste_ = true;  // what follows is typed text up to ESC [201~
        return;
      }
      int mods = Mods_From(p.Get(1, 1)) | extra_mods;
      if (final == '^') mods |= kCtrl;
      if (final == '$') mods |= kShift;
      if (final == '@') mods |= kCtrl | kShift;
      push(Tilde_Key(p.Value[0], mods, flavour_));
      return;
    }
    case 'Z':
      push(kShiftTab);
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt's Shift-arrows: as plain arrows
      static constexpr Pad kArrows[] = {Pad::kUp, Pad::kDown, Pad::kRight, Pad::kLeft};
      push(Pad_Key(kArrows[final - 'a'], extra_mods));
      return;
    }
    default: {
      // ESC [ 1 ; 5 C, or the older ESC [ 5 C.
      int param = p.Count >= 2 ? p.Value[1] : p.Get(0, 1);
      push(Letter_Key(final, Mods_From(param) | extra_mods));
      return;
    }
  }
}

// b is the button byte as xterm sends it (without the X10 offset of 32); x
// and y are 1-based cells.
void InputDecoder::Decode_Mouse(int b, int x, int y, bool release, std::vector<InputEvent>& out) {
  if (x < 1 || y < 1) return;
  if (b & (64 | 128)) return;  // wheel and extra buttons mean nothing here
  int button = b & 3;
  bool motion = b & 32;
  if (release) {
    if (button == 0 || button == 3) left_ = false;
    if (button == 2 || button == 3) right_ = false;
  } else if (motion) {
    // A motion report names a held button, or 3 for none.
    if (button == 3) left_ = right_ = false;
    if (button == 0) left_ = true;
    if (button == 2) right_ = true;
  } else {
    if (button == 0) left_ = true;
    if (button == 2) right_ = true;
  }
  out.push_back(InputEvent::Mouse_Event(x - 1, y - 1, left_, right_));
}

}  // namespace platform
