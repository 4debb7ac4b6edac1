// Stands in for the operator when a test drives the whole program through
// its menu: answers every window that waits for any key, says yes to every
// question, walks an editor through a few keys, and picks the same menu
// entry again when the program comes back to the menu. Whatever the program
// shows, it gets the answer it needs, however many error windows a fault
// brings up.
//
// The test queues the keys that reach the menu pick; once the script is
// used up the operator takes over. When the menu comes back for the last
// time the operator types nothing more, so the loop ends in
// platform::ScriptExhausted with the menu on the screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pc.h"
#include "platform/scripted.h"
#include "tui/keys.h"
#include "tui/screen.h"
#include "tui/windows.h"

namespace testing_support {

class Operator {
 public:
  // editor_keys: typed one at a time at an editor's "Press the KEY of your
  // choice NOW : ", Esc once they run out. runs: how many times the menu
  // pick runs in all. after_run(n) is called when run n (from 0) is back at
  // the menu, before the next one starts.
  Operator(platform::ScriptedBackend& machine, std::string editor_keys, int runs,
           std::function<void(int)> after_run = {})
      : machine_(machine),
        editor_keys_(std::move(editor_keys)),
        runs_(runs),
        after_run_(std::move(after_run)) {
    Screens.resize(static_cast<std::size_t>(runs));
    Current() = this;
    Set_Idle_Hook(&Hook);
  }
  ~Operator() {
    Set_Idle_Hook(nullptr);
    Current() = nullptr;
  }
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  // The rows of every screen that waited for any key, per run.
  std::vector<std::vector<std::string>> Screens;
  // A screen the operator had no answer for (the program then runs out of
  // script there); empty when there was none.
  std::string Unexpected;
  int Runs_Done = 0;
  bool Ended_At_Menu() const { return Runs_Done == runs_ && Unexpected.empty(); }

  bool Seen(int run, std::string_view text) const {
    if (run < 0 || run >= runs_) return false;
    for (const auto& s : Screens[static_cast<std::size_t>(run)])
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  bool Seen_Anywhere(std::string_view text) const {
    for (int r = 0; r < runs_; ++r)
      if (Seen(r, text)) return true;
    return false;
  }

 private:
  static Operator*& Current() {
    static Operator* current = nullptr;
    return current;
  }
  static std::string Screen_Text() {
    std::string s(25 * 81, '\n');
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col)
        s[static_cast<std::size_t>(row * 81 + col)] =
            static_cast<char>(platform::Display_Memory[row * 80 + col] & 0xFF);
    return s;
  }
  void Press(uint8_t ch) { platform::Push_Key(platform::Keystroke{ch, 0}); }

  static void Hook() {
    Operator* op = Current();
    if (!op || platform::Key_Waiting() || op->machine_.Remaining() > 0) return;
    op->Answer();
  }

  void Answer() {
    if (Window_Count() == 0) {  // the menu: the pick has come back
      if (Runs_Done >= runs_) return;
      int done = Runs_Done++;
      if (after_run_) after_run_(done);
      if (Runs_Done < runs_) {
        editor_step_ = 0;
        Press(key::kEnter);  // the menu is still on the same pick
      }
      return;
    }
    // Each text is looked for on its own row only: a record on the screen
    // (rows 9-13 in the editors) may hold any of them.
    std::string screen = Screen_Text();
    if (++presses_ > kMaxPresses) {
      Unexpected = "it never stopped asking:\n" + screen;
      return;
    }
    auto on = [&](int row, std::string_view text) {
      return std::string_view(screen)
                 .substr(static_cast<std::size_t>((row - 1) * 81), 80)
                 .find(text) != std::string_view::npos;
    };
    if (on(20, " Hit Any Key ") || on(18, " Press any key to continue : ")) {
      if (Runs_Done < runs_) Screens[static_cast<std::size_t>(Runs_Done)].push_back(screen);
      Press('k');
    } else if (on(16, " Choices Are [ Y/n ] : ") || on(19, " Choices Are [ Y/n ] : ") ||
               on(20, " Choices Are [ Y/n ] : ") || on(18, "Save It? (Y,n) ")) {
      if (Runs_Done < runs_) Screens[static_cast<std::size_t>(Runs_Done)].push_back(screen);
      Press('y');
    } else if (on(20, " Choices Are [ R/O ] : ")) {
      if (Runs_Done < runs_) Screens[static_cast<std::size_t>(Runs_Done)].push_back(screen);
      Press('r');
    } else if (on(17, "Press the KEY of your choice NOW : ")) {
      Press(editor_step_ < editor_keys_.size() ? static_cast<uint8_t>(editor_keys_[editor_step_++])
                                               : key::kEsc);
    } else {
      Unexpected = screen;  // nothing typed: the program runs out of script here
    }
  }

  platform::ScriptedBackend& machine_;
  std::string editor_keys_;
  std::size_t editor_step_ = 0;
  static constexpr int kMaxPresses = 5000;
  int presses_ = 0;
  int runs_;
  std::function<void(int)> after_run_;
};

}  // namespace testing_support
