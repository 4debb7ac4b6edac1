// The scripted machine for tests: queued keystrokes and mouse reports, a
// settable clock, recorded tones and pauses. It never sleeps; running out of
// script fails the test at once.
#pragma once

#include <deque>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc.h"

namespace platform {

// Thrown by Halt under the scripted backend.
struct Halted {
  int Code;
};

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the program waited for input after the script ran out") {}
};

class ScriptedBackend : public Backend {
 public:
  explicit ScriptedBackend(bool colours = true, bool mouse = true);

  // ---- script ----
  void Type(std::string_view text);              // ordinary characters, one keystroke each
  void Key(uint8_t ch, uint8_t scan = 0);        // one keystroke as the BIOS gives it
  void Extended(uint8_t scan) { Key(0, scan); }  // an extended key
  void Break();                                  // Ctrl-Break
  void Mouse(int col0, int row0, bool left = false, bool right = false);
  void Tick(int seconds = 1);  // the clock moves on; Wait returns as on a new second
  std::size_t Remaining() const { return events_.size(); }

  // ---- clock ----
  void Set_Now(const DateTime& now) { now_ = now; }

  // ---- what happened ----
  std::vector<std::pair<int, int>> Tones;  // (hz, ms)
  std::vector<int> Pauses;                 // ms
  int Presents = 0;
  int Waits = 0;

  // Backend
  bool Has_Colours() override { return colours_; }
  bool Has_Mouse() override { return mouse_; }
  void Poll() override {}
  void Wait() override;
  void Present() override { ++Presents; }
  void Tone(int hz, int ms) override;
  void Pause(int ms) override;
  DateTime Now() override { return now_; }
  [[noreturn]] void Halt(int code) override;

 private:
  struct Event {
    enum Kind { kKey, kBreak, kMouse, kTick } kind;
    Keystroke key{};
    int col = 0, row = 0;
    bool left = false, right = false;
    int seconds = 0;
  };
  void Advance_Ms(int ms);
  bool colours_;
  bool mouse_;
  DateTime now_{};
  int ms_carry_ = 0;
  std::deque<Event> events_;
};

}  // namespace platform
