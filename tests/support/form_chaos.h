// Random forms driven by random keys, for the forms fuzz target and its
// seeded unit-test counterpart. Header-only so the fuzz target needs no
// test library: a byte source builds a form, queues keys on the scripted
// machine, and the invariants are checked at every key the form waits for.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc.h"
#include "platform/scripted.h"
#include "tui/entry.h"
#include "tui/forms.h"
#include "tui/keys.h"
#include "tui/screen.h"

namespace form_chaos {

class ByteSource {
 public:
  ByteSource(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
  int Below(int n) { return n <= 0 ? 0 : Next() % n; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The caller's variables the form is bound to.
struct ChaosForm {
  int Count = 0;
  std::array<std::string, kMaxInputFields + 1> Texts;
  std::array<int, kMaxInputFields + 1> Capacities{};
  std::array<int32_t, kMaxInputFields + 1> Numbers{};
  std::array<bool, kMaxInputFields + 1> IsNumber{};
};

inline char Picture_Char(ByteSource& in) {
  static const char kChars[] = "****!!!@@##-/() .";
  return kChars[in.Below(sizeof kChars - 1)];
}

inline char Printable(ByteSource& in) {
  return static_cast<char>(32 + in.Below(95));
}

// Builds and binds a form; returns the field to start from (0 to Count + 1).
inline int Build(ChaosForm& form, ByteSource& in) {
  form.Count = 1 + in.Below(8);
  const int n = form.Count;
  Create_Tables(1);
  Create_Fields(n);
  Set_Field_Options(in.Next() & 31);
  FormTable* t = Current_Form_Table();
  t->EscAllowed = in.Below(4) != 0;
  t->InsertMode = in.Below(2) != 0;
  t->BeepOn = in.Below(2) != 0;
  t->PromptRow = static_cast<uint8_t>(1 + in.Below(25));
  for (int id = 1; id <= n; ++id) {
    auto neighbour = [&] { return in.Below(6) == 0 ? 0 : 1 + in.Below(n); };
    int up = neighbour(), down = neighbour(), left = neighbour(), right = neighbour();
    Add_Field(id, up, down, left, right, 1 + in.Below(80), 1 + in.Below(25));
    if (in.Below(2))
      Add_Message(id, in.Below(81), 1 + in.Below(25), std::string(in.Below(81), 'm'));
    form.IsNumber[id] = in.Below(3) == 0;
    if (form.IsNumber[id]) {
      std::string picture;
      if (in.Below(4) != 0) {
        int digits = 1 + in.Below(11);
        for (int k = 0; k < digits; ++k) picture += in.Below(6) == 0 ? '/' : '#';
        picture += '#';
      }
      static const int32_t kBounds[] = {0, 1, 5, 12, 100, -5, 999999999, 2147483647};
      int32_t min = kBounds[in.Below(8)], max = kBounds[in.Below(8)];
      int inputs = picture.empty() ? 11 : Count_Input_Positions(picture);
      // A starting value the picture can hold, as the callers' are.
      int32_t value = 0;
      int digits = std::min(1 + in.Below(9), inputs);
      for (int k = 0; k < digits; ++k) value = value * 10 + in.Below(10);
      if (digits < inputs && in.Below(3) == 0) value = -value;
      form.Numbers[id] = value;
      Bind_Number_Field(id, &form.Numbers[id], picture, min, max);
    } else {
      std::string picture;
      int length = in.Below(8) == 0 ? in.Below(81) : in.Below(25);
      for (int k = 0; k < length; ++k) picture += Picture_Char(in);
      form.Capacities[id] = 1 + in.Below(255);
      int room = std::min(form.Capacities[id], Count_Input_Positions(picture));
      std::string text;
      for (int k = in.Below(room + 1); k > 0; --k) text += Printable(in);
      form.Texts[id] = text;
      Bind_Text_Field(id, &form.Texts[id], form.Capacities[id], picture);
    }
  }
  return in.Below(n + 2);
}

// Queues the rest of the bytes as keys, mouse movements and clicks. A click
// is a press with its release queued right after it (the release arrives
// during the pause that follows a press), so no button stays held.
inline void Queue_Keys(platform::ScriptedBackend& m, ByteSource& in, std::size_t max_events) {
  static const uint8_t kScans[] = {scan::kShiftTab, scan::kUp,        scan::kDown, scan::kLeft,
                                   scan::kRight,    scan::kHome,      scan::kEnd,  scan::kIns,
                                   scan::kDel,      scan::kAltD,      scan::kAltE, scan::kF10,
                                   scan::kCtrlLeft, scan::kCtrlRight, scan::kPgUp, scan::kF1};
  static const char kChars[] = "\r\r\t\x1b\b\b\x1byYn0123456789-.eEaZ !~";
  for (std::size_t i = 0; i < max_events && !in.Empty(); ++i) {
    uint8_t b = in.Next();
    if (b < 64) {
      m.Extended(kScans[b % sizeof kScans]);
    } else if (b < 128) {
      m.Key(static_cast<uint8_t>(kChars[b % (sizeof kChars - 1)]));
    } else if (b < 216) {
      m.Key(static_cast<uint8_t>(32 + b % 95));
    } else if (b < 222) {
      bool left = b % 2 == 0;
      m.Mouse(39, 12, left, !left);
      m.Mouse(39, 12);
    } else if (b < 232) {
      static const int kMoves[][2] = {{0, -3}, {0, 3}, {-6, 0}, {6, 0}};
      const int* d = kMoves[b % 4];
      m.Mouse(39, 12);
      m.Mouse(39 + d[0], 12 + d[1]);
    } else if (b < 244) {
      m.Key(in.Next());  // any code as a character; 0 is thrown away
    } else {
      m.Extended(in.Next());  // any scan code
    }
  }
}

// Empty when the form is consistent, else what is wrong.
inline std::string Check(const ChaosForm& form) {
  const FormTable* t = Current_Form_Table();
  if (!t) return "no table";
  if (t->FieldCount != form.Count) return "field count changed";
  if (t->CurrentField < 1 || t->CurrentField > t->FieldCount) return "current field out of range";
  for (int id = 1; id <= form.Count; ++id) {
    const InputField& f = t->Fields[static_cast<std::size_t>(id)];
    std::string where = "field " + std::to_string(id) + ": ";
    if (f.MaxInput != Count_Input_Positions(f.Picture)) return where + "MaxInput";
    if (f.EditText.size() > f.MaxInput) return where + "text longer than the field";
    if (f.CursorIndex < 1 || f.CursorIndex > std::max<int>(1, f.MaxInput))
      return where + "cursor index outside the field";
    if (f.CursorIndex > f.EditText.size() + 1) return where + "cursor index past the text";
    int width = std::max<int>(1, static_cast<int>(f.Picture.size()));
    if (f.CursorColumn < f.Column || f.CursorColumn >= f.Column + width)
      return where + "cursor column outside the field";
    if (f.MaxInput > 0 && !Is_Input_Position(f.Picture[f.CursorColumn - f.Column]))
      return where + "cursor off an input position";
    if (!form.IsNumber[id] && static_cast<int>(form.Texts[id].size()) > form.Capacities[id])
      return where + "variable over its capacity";
  }
  const InputField& c = t->Fields[t->CurrentField];
  platform::CursorState cur = platform::Get_Cursor();
  if (c.CursorColumn <= 80 && (cur.Col + 1 != c.CursorColumn || cur.Row + 1 != c.Row))
    return "screen cursor away from the current field";
  return {};
}

}  // namespace form_chaos
