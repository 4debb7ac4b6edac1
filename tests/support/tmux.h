// The real binary in a real terminal: a tmux server of its own per test
// (its own socket), a detached pane running the program, keys typed with
// send-keys and the screen read back with capture-pane.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One screen cell as the pane shows it.
struct PaneCell {
  char32_t Ch = U' ';
  int Fore = -1;  // colour number (0-255), -1 the default
  int Back = -1;
  bool Bold = false;
  bool Reverse = false;
  bool Underline = false;
  bool Blink = false;
  bool Acs = false;  // drawn from the terminal's line-drawing set
  bool operator==(const PaneCell&) const = default;
};

class TmuxSession {
 public:
  // False when tmux is not installed (tests skip then).
  static bool Available();

  TmuxSession(int cols = 80, int rows = 25);
  ~TmuxSession();  // ends its own server, nothing else
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The local time zone the next Start gives the program: one in which the
  // local time is now hour:minute. Every session starts at a pinned midday
  // unless told otherwise, so no test meets midnight, a month's or a year's
  // end, or an hour whose clock text is shorter.
  void Set_Local_Time(int hour, int minute = 30);

  // Runs program (a path) in the pane with TERM and a locale, in its own
  // fresh working folder. The pane notes the terminal modes before and
  // after, the exit code, and keeps showing its screen once the program
  // ended.
  bool Start(const std::string& program, const std::string& term = "tmux-256color",
             const std::string& lang = "C.UTF-8", const std::vector<std::string>& args = {});

  void Send_Keys(const std::vector<std::string>& keys);  // tmux key names: "C-c", "F10", "Up"
  void Send_Text(const std::string& text);               // typed literally
  // Raw bytes, all in one write to the pane (send-keys -H): a click's press
  // and release together, 8-bit characters, a bracketed paste.
  void Send_Bytes(const std::string& bytes);
  void Resize(int cols, int rows);

  // The visible rows as UTF-8 text (1-based row r is element r - 1).
  std::vector<std::string> Screen() const;
  // One row as characters, for column checks: always the pane's width, so
  // cells the terminal cleared compare as the blanks they show.
  std::u32string Row(int row) const;
  std::vector<PaneCell> Cells(int row) const;           // with colours and attributes
  std::string Format(const std::string& format) const;  // display-message -p

  // Polls every 50 ms until ready() holds, for at most timeout_ms.
  static bool Wait_For(const std::function<bool()>& ready, int timeout_ms = 10000);
  bool Wait_For_Text(const std::string& text, int timeout_ms = 10000) const;
  bool Shows(const std::string& text) const;  // now, without waiting
  // Until two looks at the whole pane, colours included, 50 ms apart agree:
  // a frame the program sends in several writes is then all there.
  bool Wait_Steady(int timeout_ms = 10000) const;

  // Exit code once the program ended (waits up to timeout_ms).
  std::optional<int> Exit_Code(int timeout_ms = 10000) const;
  int Program_Pid(int timeout_ms = 10000) const;  // -1 when it never started
  // The tty settings (stty -g) before the start and after the end.
  std::string Stty_Before() const;
  std::string Stty_After() const;
  const std::string& Folder() const { return dir_; }
  std::string Work() const { return dir_ + "/work"; }  // the program's working folder
  std::string Dump() const;                            // the screen, for failure messages

 private:
  std::string Run(const std::vector<std::string>& args, int* status = nullptr) const;
  std::string Read(const std::string& name) const;

  std::string socket_;
  std::string dir_;
  std::string tz_;
  int cols_, rows_;
  bool started_ = false;
};

// A POSIX TZ value in which the local time is now hour:minute.
std::string Zone_With_Local_Time(int hour, int minute);
// The zone every session gets by default: local midday when the test
// process started. The test process takes it too, so the dates and times a
// test computes agree with the program's.
const std::string& Midday_Zone();

std::u32string Utf8_To_U32(const std::string& s);
std::string U32_To_Utf8(const std::u32string& s);

}  // namespace testing_support
