/*
 * Replays a script in place of real devices. Type, Key, Break, Mouse and Tick only append to one
 * queue; Wait takes the front event and delivers it, so order of queueing is order of arrival. The
 * clock is a stored value that ticks, tones and pauses push forward.
 */
#include "platform/scripted.h"

namespace platform {

ScriptedBackend::ScriptedBackend(bool colours, bool mouse) : colours_(colours), mouse_(mouse) {
  // A fixed start keeps clock readings repeatable until Set_Now replaces it.
  now_ = DateTime{1994, 10, 24, 1, 9, 30, 0, 0};
}

void ScriptedBackend::Type(std::string_view text) {
  for (char c : text) Key(static_cast<uint8_t>(c), 0);
}

void ScriptedBackend::Key(uint8_t ch, uint8_t scan) {
  Event e{Event::kKey};
  e.key = Keystroke{ch, scan};
  events_.push_back(e);
}

void ScriptedBackend::Break() {
  events_.push_back(Event{Event::kBreak});
}

void ScriptedBackend::Mouse(int col0, int row0, bool left, bool right) {
  Event e{Event::kMouse};
  e.col = col0;
  e.row = row0;
  e.left = left;
  e.right = right;
  events_.push_back(e);
}

void ScriptedBackend::Tick(int seconds) {
  Event e{Event::kTick};
  e.seconds = seconds;
  events_.push_back(e);
}

void ScriptedBackend::Wait() {
  ++Waits;
  ++Presents;
  // Both counters have already gone up when this throws.
  if (events_.empty()) throw ScriptExhausted();
  Event e = events_.front();
  events_.pop_front();
  switch (e.kind) {
    case Event::kKey:
      Push_Key(e.key);
      break;
    case Event::kBreak:
      Push_Break();
      break;
    case Event::kMouse:
      Mouse_Report(e.col, e.row, e.left, e.right);
      break;
    case Event::kTick:
      Advance_Ms(e.seconds * 1000);
      break;
  }
}

void ScriptedBackend::Tone(int hz, int ms) {
  Tones.emplace_back(hz, ms);
  Advance_Ms(ms);
}

// A mouse report queued next arrives during the pause, as the release of a
// held button would on a real machine.
void ScriptedBackend::Pause(int ms) {
  Pauses.push_back(ms);
  Advance_Ms(ms);
  // Takes at most one report, and only from the front: a key queued ahead of it leaves both for
  // Wait.
  if (!events_.empty() && events_.front().kind == Event::kMouse) {
    Event e = events_.front();
    events_.pop_front();
    Mouse_Report(e.col, e.row, e.left, e.right);
  }
}

// Moves the clock on, carrying into minutes and hours; the date stays.
void ScriptedBackend::Advance_Ms(int ms) {
  int total = now_.Hundredths * 10 + ms_carry_ + ms;
  // Keeps the milliseconds below a hundredth: from zero, two 15 ms steps give 1 carry 5, then 3
  // carry 0.
  ms_carry_ = total % 10;
  int hundredths = total / 10;
  now_.Hundredths = hundredths % 100;
  int secs = now_.Second + hundredths / 100;
  now_.Second = secs % 60;
  int mins = now_.Minute + secs / 60;
  now_.Minute = mins % 60;
  now_.Hour = (now_.Hour + mins / 60) % 24;
}

void ScriptedBackend::Halt(int code) {
  // Unwinds to the caller with the code instead of ending the process.
  throw Halted{code};
}

}  // namespace platform
