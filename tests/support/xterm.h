// The real binary in a real xterm, with xterm's default settings, on a
// virtual X display of its own (Xvfb): keys and clicks are real X events
// (xdotool, through the XTEST extension), so what reaches the program is what
// xterm itself sends. The screen is read back with xterm's own
// print-immediate action (bound to Ctrl-Shift-F12, which the program never
// sees), a plain-text dump of what the window shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class XtermSession {
 public:
  // False when Xvfb, xterm or xdotool is missing (tests skip then).
  static bool Available();

  XtermSession();
  ~XtermSession();  // ends its own xterm and X server, nothing else
  XtermSession(const XtermSession&) = delete;
  XtermSession& operator=(const XtermSession&) = delete;

  // Starts the display and an 80 x 25 xterm running program in Work() with
  // a UTF-8 locale and a pinned local midday; true once the window has the
  // keyboard focus.
  bool Start(const std::string& program, const std::vector<std::string>& args = {});

  // xdotool key names ("Right", "Return", "alt+d", "F10"), one X key event
  // pair each; Type sends the characters of text as typed keys.
  void Keys(const std::vector<std::string>& keys);
  void Type(const std::string& text);
  // A click of button (1 left, 3 right) on the cell col, row (1-based):
  // the pointer moves there, then the button goes down and up at once.
  void Click(int button, int col, int row);

  // The window's rows as UTF-8 text (empty when xterm wrote no dump).
  std::vector<std::string> Screen();
  bool Shows(const std::string& text);
  // Polls the screen until text shows, for at most timeout_ms.
  bool Wait_For_Text(const std::string& text, int timeout_ms = 15000);
  std::optional<int> Exit_Code(int timeout_ms = 15000) const;

  std::string Work() const { return dir_ + "/work"; }
  std::string Dump();  // the screen, for failure messages

 private:
  std::string X(const std::vector<std::string>& args) const;  // xdotool, its output
  void Focus() const;
  // One try at the display and the terminal; `round` picks other numbers.
  bool Start_Once(const std::string& program, const std::vector<std::string>& args, int round);

  std::string dir_;
  std::string display_;
  std::string window_;
  int xvfb_pid_ = -1;
  int xterm_pid_ = -1;
  int shots_ = 0;
};

}  // namespace testing_support
