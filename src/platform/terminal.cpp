// The terminal backend. ncursesw does the output (and its screen diffing);
// input is read raw from the tty and decoded by our own InputDecoder, so
// every key reaches the program exactly as the PC's BIOS would give it.
#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/input_decoder.h"

namespace platform {
namespace {

// A paste whose end marker has not come after this long without a byte has
// ended (the terminal lost it); its bytes are no keys.
constexpr int kPasteGapMs = 3000;

constexpr char kMouseOn[] = "\033[?1000h\033[?1002h\033[?1003h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";
// Alt keys as ESC and the key (xterm's metaSendsEscape, its setting saved
// first and put back at the end), and pastes marked as pastes.
constexpr char kInputModesOn[] = "\033[?1036s\033[?1036h\033[?2004h";
constexpr char kInputModesOff[] = "\033[?2004l\033[?1036r";

// ---- What the signal handlers may touch (async-signal-safe only) ----------

volatile sig_atomic_t g_stop_signal = 0;  // SIGTERM, SIGHUP, SIGINT, SIGQUIT
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_suspend = 0;  // SIGTSTP
int g_wake_pipe[2] = {-1, -1};
int g_tty_out = -1;
int g_tty_in = -1;
volatile sig_atomic_t g_armed = 0;  // the terminal is ours and must be given back
termios g_saved_termios;
bool g_have_termios = false;
// The bytes that put the terminal back on a path where curses can't run.
char g_reset_bytes[512];
size_t g_reset_length = 0;

// Why the terminal could not be used (its type), for the caller to print.
std::string g_problem;

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_old_actions[65];

void Write_All(int fd, const char* p, size_t n) {
  while (fd >= 0 && n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void Emergency_Restore() {
  if (!g_armed) return;
  g_armed = 0;
  Write_All(g_tty_out, g_reset_bytes, g_reset_length);
  if (g_have_termios) tcsetattr(g_tty_in, TCSANOW, &g_saved_termios);
}

void Wake() {
  if (g_wake_pipe[1] >= 0) {
    int saved = errno;
    [[maybe_unused]] ssize_t r = write(g_wake_pipe[1], "x", 1);
    errno = saved;
  }
}

void On_Resize(int) {
  g_resized = 1;
  Wake();
}

void On_Stop(int sig) {
  if (g_stop_signal) {
    // A second one while the first waits for the program to get back to a
    // key prompt: give the terminal back and go now.
    Emergency_Restore();
    _exit(128 + sig);
  }
  g_stop_signal = sig;
  Wake();
}

void On_Suspend(int) {
  g_suspend = 1;
  Wake();
}

void On_Crash(int sig) {
  Emergency_Restore();
  // Let whoever handled it before (the default, or a sanitizer) have it.
  sigaction(sig, &g_old_actions[sig], nullptr);
  raise(sig);
}

void Install_Handlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = On_Resize;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &g_old_actions[SIGWINCH]);
  sa.sa_handler = On_Stop;
  for (int s : kStopSignals) sigaction(s, &sa, &g_old_actions[s]);
  sa.sa_handler = On_Suspend;
  sigaction(SIGTSTP, &sa, &g_old_actions[SIGTSTP]);
  sa.sa_handler = On_Crash;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int s : kCrashSignals) sigaction(s, &sa, &g_old_actions[s]);
}

void Remove_Handlers() {
  sigaction(SIGWINCH, &g_old_actions[SIGWINCH], nullptr);
  sigaction(SIGTSTP, &g_old_actions[SIGTSTP], nullptr);
  for (int s : kStopSignals) sigaction(s, &g_old_actions[s], nullptr);
  for (int s : kCrashSignals) sigaction(s, &g_old_actions[s], nullptr);
}

void Append_Reset(const char* s) {
  if (!s || s == reinterpret_cast<const char*>(-1)) return;
  const std::string bytes = Without_Padding(s);
  if (g_reset_length + bytes.size() > sizeof g_reset_bytes) return;
  std::memcpy(g_reset_bytes + g_reset_length, bytes.data(), bytes.size());
  g_reset_length += bytes.size();
}

const char* Cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (!s || s == reinterpret_cast<char*>(-1) || !*s) return nullptr;
  return s;
}

std::string Padless(const char* cap) {
  return cap ? Without_Padding(cap) : std::string();
}

long Monotonic_Ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Milliseconds until the wall clock's next second starts (a little after,
// so the clock reads the new second).
int Ms_To_Next_Second() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int>(1000 - ts.tv_nsec / 1000000L) + 2;
}

// DOS colour numbers to curses ones: DOS has blue at 1 and red at 4.
constexpr short kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Where the locale can't show a glyph: a line-drawing character of the
// terminal (acs) or a plain ASCII look-alike.
struct Fallback {
  bool Acs;
  char Ch;
};

Fallback Fallback_For(uint8_t code) {
  // 179-218, the box-drawing block, to the terminal's line characters.
  static constexpr char kBoxes[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
  static_assert(sizeof kBoxes - 1 == 218 - 179 + 1);
  // 128-175: accented letters and signs.
  static constexpr char kLatin[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>";
  static_assert(sizeof kLatin - 1 == 175 - 128 + 1);
  // 224-255: Greek letters and mathematical signs.
  static constexpr char kGreek[] = "aBGpSsutFTOd8fen=gzy()/~f..vn2~ ";
  static_assert(sizeof kGreek - 1 == 255 - 224 + 1);
  // 0-31.
  static constexpr char kLow[] = " ******.#o#mfdd*><|!PS_|^v><L-^v";
  static_assert(sizeof kLow - 1 == 32);
  if (code >= 179 && code <= 218) return {true, kBoxes[code - 179]};
  if (code >= 176 && code <= 178) return {true, 'a'};
  if (code >= 219 && code <= 223) return {true, '0'};
  switch (code) {
    case 7:
      return {true, '~'};
    case 4:
      return {true, '`'};
    case 16:
    case 26:
      return {true, '+'};
    case 17:
    case 27:
      return {true, ','};
    case 24:
    case 30:
      return {true, '-'};
    case 25:
    case 31:
      return {true, '.'};
    case 156:
      return {true, '}'};
    case 227:
      return {true, '{'};
    case 241:
      return {true, 'g'};
    case 242:
      return {true, 'z'};
    case 243:
      return {true, 'y'};
    case 248:
      return {true, 'f'};
    case 254:
      return {true, '~'};
    case 127:
      return {false, '^'};
    default:
      break;
  }
  if (code < 32) return {false, kLow[code]};
  if (code >= 128 && code <= 175) return {false, kLatin[code - 128]};
  if (code >= 224) return {false, kGreek[code - 224]};
  return {false, static_cast<char>(code < 128 ? code : '?')};
}

class TerminalBackend : public Backend {
 public:
  TerminalBackend(int in_fd, int out_fd, FILE* in, FILE* out, bool own_files)
      : in_fd_(in_fd), out_fd_(out_fd), in_(in), out_(out), own_files_(own_files) {}
  ~TerminalBackend() override;

  bool Open(const char* term);

  bool Has_Colours() override { return colour_mode_ != 0; }
  bool Has_Mouse() override { return mouse_; }
  void Poll() override;
  void Wait() override;
  void Present() override;
  void Tone(int hz, int ms) override;
  void Pause(int ms) override;
  DateTime Now() override;
  [[noreturn]] void Halt(int code) override;

 private:
  void Set_Up_Colours();
  void Set_Up_Glyphs();
  void Set_Up_Keys(const std::string& term);
  void Restore();
  // Ctrl-Z or SIGTSTP: the terminal given back, the process stopped; on
  // `fg` the terminal taken again and the same screen drawn whole.
  void Suspend();
  void Modes_On();
  void Modes_Off();
  std::string Attr_Bytes(uint8_t a) const;
  std::string Kept_Screen_Bytes() const;
  // Takes in what has arrived; waits up to timeout_ms for it (0: just look).
  // True when something came (input, a resize, an Esc resolved).
  bool Take_Input(int timeout_ms);
  void Dispatch(const std::vector<InputEvent>& events);
  void Check_Resize();
  void Check_Stop();
  int Escape_Wait_Ms() const;
  void Sleep_Ms(int ms);
  void Draw_Notice();
  void Make_Cell(uint16_t cell, cchar_t& out) const;

  int in_fd_, out_fd_;
  FILE* in_;
  FILE* out_;
  bool own_files_;
  SCREEN* screen_ = nullptr;
  bool restored_ = false;

  int colour_mode_ = 0;  // 0 monochrome, 8 or 16 colours
  bool mouse_ = false;
  bool input_modes_ = false;  // kInputModesOn was sent
  int escape_delay_ms_ = kDefaultEscapeDelayMs;
  const char* cursor_shape_ = nullptr;  // terminfo Ss, when there is one
  const char* cursor_reset_ = nullptr;  // Se
  bool alternate_screen_ = false;       // smcup/rmcup: the shell's screen comes back at the end

  std::array<attr_t, 256> cell_attrs_{};
  std::array<short, 256> cell_pairs_{};
  std::array<wchar_t, 256> glyphs_{};
  std::array<attr_t, 256> glyph_attrs_{};

  InputDecoder decoder_;
  long pending_since_ = 0;

  std::array<uint16_t, kRows * kColumns> shadow_{};
  bool shadow_valid_ = false;
  int shown_visibility_ = -1;  // curs_set value last sent
  int shown_shape_ = -1;
  bool too_small_ = false;
  bool notice_shown_ = false;
};

bool TerminalBackend::Open(const char* term) {
  std::setlocale(LC_CTYPE, "");
  g_have_termios = tcgetattr(in_fd_, &g_saved_termios) == 0;
  g_tty_in = in_fd_;
  g_tty_out = out_fd_;
  if (pipe(g_wake_pipe) == 0) {
    for (int fd : g_wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  // Ours first, so curses leaves SIGWINCH and the stop signals to us.
  Install_Handlers();

  const char* name = term ? term : std::getenv("TERM");
  const std::string suggestion =
      "; set TERM to the type of your terminal, for example TERM=" + std::string(Suggested_Term());
  if (!name || !*name) {
    g_problem = "krovnest: TERM is not set, so the type of this terminal is unknown" + suggestion;
    return false;
  }
  // Look the type up first: newterm on a type without an entry keeps
  // memory it never gives back.
  const bool known = Terminfo_Knows(name, out_fd_);
  use_env(TRUE);
  use_tioctl(TRUE);  // the tty's size wins over stale LINES/COLUMNS
  screen_ = known ? newterm(name, out_, in_) : nullptr;
  if (!screen_) {
    g_problem = "krovnest: TERM=" + std::string(name) +
                " names no terminal known here (no terminfo entry)" + suggestion +
                " (the ncurses-term package has many more)";
    return false;
  }
  set_term(screen_);
  if (!Cap("cup")) {  // dumb and hardcopy terminals can't hold a full screen
    g_problem = "krovnest: the terminal type '" + std::string(name) +
                "' cannot address the cursor, so it cannot show a full screen" + suggestion;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    return false;
  }
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  typeahead(-1);  // never break off an update because keys are waiting

  std::string term_name = termname() ? termname() : "";
  Set_Up_Colours();
  Set_Up_Glyphs();
  Set_Up_Keys(term_name);

  cursor_shape_ = Cap("Ss");
  cursor_reset_ = Cap("Se");
  alternate_screen_ = Cap("smcup") && Cap("rmcup");
  bool old_terminal =
      term_name.rfind("vt", 0) == 0 || term_name == "dumb" || term_name.rfind("linux", 0) == 0;
  mouse_ = !old_terminal && (Cap("kmous") || term_name.rfind("xterm", 0) == 0);
  input_modes_ = !old_terminal;
  escape_delay_ms_ = Escape_Delay_From(std::getenv("ESCDELAY"));

  // What a crash handler writes to give the terminal back.
  g_reset_length = 0;
  Append_Reset(Cap("sgr0"));
  Append_Reset(Cap("cnorm"));
  Append_Reset(cursor_reset_);
  if (mouse_) Append_Reset(kMouseOff);
  if (input_modes_) Append_Reset(kInputModesOff);
  Append_Reset(Cap("rmcup"));
  g_armed = 1;

  Modes_On();
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  too_small_ = rows < kRows || cols < kColumns;
  return true;
}

TerminalBackend::~TerminalBackend() {
  Restore();
  if (screen_) delscreen(screen_);
  Remove_Handlers();
  for (int& fd : g_wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_tty_in = g_tty_out = -1;
  if (own_files_) {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
  }
}

// NO_COLOR (no-color.org), set and not empty: the terminal is taken as one
// without colours, so the program draws its monochrome scheme.
bool No_Colour_Asked() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour && *no_colour;
}

void TerminalBackend::Set_Up_Colours() {
  colour_mode_ = 0;
  if (!No_Colour_Asked() && has_colors() && start_color() == OK && COLORS >= 8 &&
      COLOR_PAIRS >= 64) {
    colour_mode_ = (COLORS >= 16 && COLOR_PAIRS >= 128) ? 16 : 8;
    // Pair 0 can't be redefined; make it light grey on black and give its
    // slot to black on black.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  }
  const int fores = colour_mode_ == 16 ? 16 : 8;
  auto pair_of = [fores](int fore, int back) {
    int index = back * fores + fore;
    if (index == 7) return 0;
    if (index == 0) return 7;
    return index;
  };
  if (colour_mode_) {
    for (int back = 0; back < 8; ++back) {
      for (int fore = 0; fore < fores; ++fore) {
        int pair = pair_of(fore, back);
        if (pair == 0) continue;
        short f = static_cast<short>(kDosToCurses[fore & 7] + (fore & 8));
        init_pair(static_cast<short>(pair), f, kDosToCurses[back]);
      }
    }
  }
  for (int a = 0; a < 256; ++a) {
    int fore = a & 15, back = (a >> 4) & 7;
    attr_t attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colour_mode_ == 16) {
      pair = static_cast<short>(pair_of(fore, back));
    } else if (colour_mode_ == 8) {
      pair = static_cast<short>(pair_of(fore & 7, back));
      if (fore & 8) attrs |= A_BOLD;
    } else {
      // The monochrome adapter: black on black hides, black on light grey
      // is reverse, foreground 1 underlines, the intensity bit brightens.
      int low = a & 0x77;
      if (low == 0x00) {
        attrs |= A_INVIS;
      } else if (low == 0x70) {
        attrs |= A_REVERSE;
      } else {
        if ((a & 7) == 1) attrs |= A_UNDERLINE;
        if (a & 8) attrs |= A_BOLD;
      }
    }
    cell_attrs_[a] = attrs;
    cell_pairs_[a] = pair;
  }
}

void TerminalBackend::Set_Up_Glyphs() {
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  for (int code = 0; code < 256; ++code) {
    auto wc = static_cast<wchar_t>(Cp437_To_Unicode(static_cast<uint8_t>(code)));
    bool shows = wcwidth(wc) == 1;
    if (shows && !utf8) {
      char buf[MB_LEN_MAX];
      std::mbstate_t st{};
      shows = std::wcrtomb(buf, wc, &st) != static_cast<size_t>(-1);
    }
    if (shows) {
      glyphs_[code] = wc;
      glyph_attrs_[code] = A_NORMAL;
      continue;
    }
    Fallback f = Fallback_For(static_cast<uint8_t>(code));
    if (f.Acs) {
      chtype ch = NCURSES_ACS(static_cast<unsigned char>(f.Ch));
      glyphs_[code] = static_cast<wchar_t>(ch & A_CHARTEXT);
      glyph_attrs_[code] = ch & A_ATTRIBUTES;
      if (glyphs_[code] == 0) glyphs_[code] = L'?';
    } else {
      glyphs_[code] = static_cast<wchar_t>(static_cast<unsigned char>(f.Ch));
      glyph_attrs_[code] = A_NORMAL;
    }
  }
}

void TerminalBackend::Set_Up_Keys(const std::string& term) {
  decoder_ = InputDecoder(term.rfind("rxvt", 0) == 0 ? InputDecoder::Flavour::kRxvt
                                                     : InputDecoder::Flavour::kStandard);
  // The shifted function keys (kf13 and up) are numbered differently from
  // one terminal family to the next; the decoder knows those itself.
  struct Named {
    const char* cap;
    Keystroke key;
  };
  static constexpr Named kCaps[] = {
      {"kf1", {0, 59}},    {"kf2", {0, 60}},    {"kf3", {0, 61}},    {"kf4", {0, 62}},
      {"kf5", {0, 63}},    {"kf6", {0, 64}},    {"kf7", {0, 65}},    {"kf8", {0, 66}},
      {"kf9", {0, 67}},    {"kf10", {0, 68}},   {"kf11", {0, 133}},  {"kf12", {0, 134}},
      {"khome", {0, 71}},  {"kend", {0, 79}},   {"kpp", {0, 73}},    {"knp", {0, 81}},
      {"kich1", {0, 82}},  {"kdch1", {0, 83}},  {"kcuu1", {0, 72}},  {"kcud1", {0, 80}},
      {"kcub1", {0, 75}},  {"kcuf1", {0, 77}},  {"kcbt", {0, 15}},   {"kent", {13, 28}},
      {"kLFT", {0, 75}},   {"kRIT", {0, 77}},   {"kHOM", {0, 71}},   {"kEND", {0, 79}},
      {"kLFT5", {0, 115}}, {"kRIT5", {0, 116}}, {"kHOM5", {0, 119}}, {"kEND5", {0, 117}},
      {"kPRV5", {0, 132}}, {"kNXT5", {0, 118}}, {"kUP5", {0, 141}},  {"kDN5", {0, 145}},
      {"kDC5", {0, 147}},  {"kIC5", {0, 146}},  {"kLFT3", {0, 155}}, {"kRIT3", {0, 157}},
      {"kUP3", {0, 152}},  {"kDN3", {0, 160}},  {"kHOM3", {0, 151}}, {"kEND3", {0, 159}},
      {"kPRV3", {0, 153}}, {"kNXT3", {0, 161}}, {"kDC3", {0, 163}},  {"kIC3", {0, 162}},
  };
  for (const Named& n : kCaps)
    if (const char* s = Cap(n.cap)) decoder_.Add_Key_String(s, n.key);
}

void TerminalBackend::Modes_On() {
  if (mouse_) Write_All(out_fd_, kMouseOn, sizeof kMouseOn - 1);
  if (input_modes_) Write_All(out_fd_, kInputModesOn, sizeof kInputModesOn - 1);
}

void TerminalBackend::Modes_Off() {
  if (mouse_) Write_All(out_fd_, kMouseOff, sizeof kMouseOff - 1);
  if (input_modes_) Write_All(out_fd_, kInputModesOff, sizeof kInputModesOff - 1);
  if (cursor_reset_) Write_All(out_fd_, cursor_reset_, std::strlen(cursor_reset_));
}

void TerminalBackend::Restore() {
  if (restored_ || !screen_) return;
  restored_ = true;
  Modes_Off();
  curs_set(1);
  endwin();
  if (g_have_termios) tcsetattr(in_fd_, TCSANOW, &g_saved_termios);
  g_armed = 0;
}

void TerminalBackend::Suspend() {
  g_suspend = 0;
  if (restored_ || !screen_) return;
  Modes_Off();
  curs_set(1);
  endwin();
  if (g_have_termios) tcsetattr(in_fd_, TCSANOW, &g_saved_termios);
  g_armed = 0;

  // Stop the way SIGTSTP's default does, the whole process group as a shell
  // would. (A group no shell controls is not stopped: the kernel drops the
  // signal, and the program simply goes on.)
  struct sigaction dfl {
  }, ours{};
  sigemptyset(&dfl.sa_mask);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t tstp, old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &old);
  kill(0, SIGTSTP);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);

  // Continued: the terminal is ours again, and may have changed meanwhile.
  g_armed = 1;
  reset_prog_mode();
  Modes_On();
  g_resized = 1;
  Check_Resize();
  Present();
}

std::string TerminalBackend::Attr_Bytes(uint8_t a) const {
  std::string out = Padless(Cap("sgr0"));
  const attr_t attrs = cell_attrs_[a];
  if (attrs & A_BOLD) out += Padless(Cap("bold"));
  if (attrs & A_BLINK) out += Padless(Cap("blink"));
  if (attrs & A_REVERSE) out += Padless(Cap("rev"));
  if (attrs & A_UNDERLINE) out += Padless(Cap("smul"));
  const char* setaf = Cap("setaf");
  const char* setab = Cap("setab");
  if (colour_mode_ && setaf && setab) {
    const int fore = colour_mode_ == 16 ? kDosToCurses[a & 7] + (a & 8) : kDosToCurses[a & 7];
    out += Padless(tiparm(setaf, fore));
    out += Padless(tiparm(setab, kDosToCurses[(a >> 4) & 7]));
  }
  return out;
}

// The closing rows on the shell's own screen (the normal one, after an
// alternate screen was left): cleared, each row's cells from its first to
// its last that is not a plain blank in their colours, the cursor where the
// program left it, the terminal's own colours for whatever the shell writes.
std::string TerminalBackend::Kept_Screen_Bytes() const {
  const char* cup = Cap("cup");
  std::string out = Padless(Cap("sgr0")) + Padless(Cap("clear"));
  const CursorState cursor = Get_Cursor();
  auto plain = [](uint16_t cell) {
    const uint8_t ch = cell & 0xFF;
    return (ch == ' ' || ch == 0) && (cell >> 8) == 0x07;
  };
  for (int r = 0; r < std::min<int>(cursor.Row, kRows); ++r) {
    const uint16_t* row = &Display_Memory[r * kColumns];
    int first = 0, last = kColumns - 1;
    while (first < kColumns && plain(row[first])) ++first;
    while (last >= first && plain(row[last])) --last;
    if (first > last) continue;
    out += Padless(tiparm(cup, r, first));
    int shown = -1;
    for (int c = first; c <= last; ++c) {
      const uint8_t code = row[c] & 0xFF, a = row[c] >> 8;
      if (a != shown) out += Attr_Bytes(a);
      shown = a;
      char buf[MB_LEN_MAX];
      std::mbstate_t st{};
      const size_t n = (glyph_attrs_[code] & A_ALTCHARSET) ? static_cast<size_t>(-1)
                                                           : std::wcrtomb(buf, glyphs_[code], &st);
      if (n == static_cast<size_t>(-1))
        out += '?';
      else
        out.append(buf, n);
    }
  }
  out += Padless(Cap("sgr0"));
  out += Padless(tiparm(cup, std::min<int>(cursor.Row, kRows - 1), cursor.Col));
  return out;
}

void TerminalBackend::Halt(int code) {
  Restore();
  std::fflush(nullptr);
  if (platform::Keep_Screen()) {
    const std::string bytes = Kept_Screen_Bytes();
    Write_All(out_fd_, bytes.data(), bytes.size());
  }
  std::fputs(Pending_Output().c_str(), stdout);
  std::fflush(stdout);
  std::exit(code);
}

// ---- presentation -------------------------------------------------------------

void TerminalBackend::Make_Cell(uint16_t cell, cchar_t& out) const {
  auto code = static_cast<uint8_t>(cell & 0xFF);
  auto a = static_cast<uint8_t>(cell >> 8);
  wchar_t text[2] = {glyphs_[code], 0};
  attr_t attrs = cell_attrs_[a] | glyph_attrs_[code];
  if (attrs & A_INVIS) {  // hidden: a blank, whatever the terminal does with invisible
    text[0] = L' ';
    attrs &= ~(A_INVIS | A_ALTCHARSET);
  }
  setcchar(&out, text, attrs, cell_pairs_[a], nullptr);
}

void TerminalBackend::Draw_Notice() {
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  erase();
  std::vector<std::string> lines = {
      "Krovnest needs a window of at least 80 x 25.",
      "This one is " + std::to_string(cols) + " x " + std::to_string(rows) +
          ": please make it larger.",
  };
  if (rows < kRows) {
    // 80 x 24 is the usual window: say how to get the row.
    lines.push_back("");
    lines.push_back("For more rows: resize the window,");
    lines.push_back("or in xterm run  resize -s 25 80,");
    lines.push_back("or set PuTTY's Window > Rows to 25.");
  }
  const int count = static_cast<int>(lines.size());
  int top = std::max(0, rows / 2 - count / 2);
  for (int i = 0; i < count && top + i < rows; ++i) {
    int len = static_cast<int>(lines[i].size());
    int col = std::max(0, (cols - len) / 2);
    mvaddnstr(top + i, col, lines[i].c_str(), std::max(0, cols - col));
  }
  leaveok(stdscr, TRUE);
  curs_set(0);
  shown_visibility_ = 0;
  wnoutrefresh(stdscr);
  doupdate();
  notice_shown_ = true;
}

void TerminalBackend::Present() {
  if (restored_) return;
  Check_Resize();
  if (too_small_) {
    if (!notice_shown_) Draw_Notice();
    return;
  }
  if (!shadow_valid_) erase();
  cchar_t run[kColumns + 1];
  for (int row = 0; row < kRows; ++row) {
    const uint16_t* now = &Display_Memory[row * kColumns];
    uint16_t* before = &shadow_[static_cast<size_t>(row * kColumns)];
    int col = 0;
    while (col < kColumns) {
      if (shadow_valid_ && now[col] == before[col]) {
        ++col;
        continue;
      }
      int start = col;
      while (col < kColumns && (!shadow_valid_ || now[col] != before[col])) {
        Make_Cell(now[col], run[col - start]);
        before[col] = now[col];
        ++col;
      }
      run[col - start] = cchar_t{};
      mvwadd_wchnstr(stdscr, row, start, run, col - start);
    }
  }
  shadow_valid_ = true;

  CursorState c = Get_Cursor();
  bool visible = c.Row < kRows && c.Col < kColumns;
  bool block = Cursor_Is_Block(c);
  int want = visible ? (block ? 2 : 1) : 0;
  if (visible) wmove(stdscr, c.Row, c.Col);
  leaveok(stdscr, visible ? FALSE : TRUE);
  if (want != shown_visibility_) {
    if (curs_set(want) == ERR && want == 2) curs_set(1);
    shown_visibility_ = want;
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (visible && cursor_shape_) {
    int shape = block ? 1 : 3;  // blinking block / blinking underline, as the PC drew them
    if (shape != shown_shape_) {
      // Straight to the tty, after what curses has just flushed.
      if (const char* s = tiparm(cursor_shape_, shape)) Write_All(out_fd_, s, std::strlen(s));
      shown_shape_ = shape;
    }
  }
}

// ---- input and waiting ----------------------------------------------------------

void TerminalBackend::Dispatch(const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) {
    switch (e.Type) {
      case InputEvent::Kind::kBreak:
        // Ctrl-C still ends the program while the window is too small.
        Push_Break();
        break;
      case InputEvent::Kind::kKey:
        if (!too_small_) Push_Key(e.Key);
        break;
      case InputEvent::Kind::kMouse:
        if (!too_small_) Mouse_Report(e.Col, e.Row, e.Left, e.Right);
        break;
      case InputEvent::Kind::kPaste:
        if (!too_small_) Push_Pasted(e.Key);
        break;
      case InputEvent::Kind::kPasteEnd:
        Push_Paste_End();
        break;
      case InputEvent::Kind::kSuspend:
        Suspend();
        break;
    }
  }
}

void TerminalBackend::Check_Stop() {
  if (g_stop_signal) Halt(128 + g_stop_signal);
  if (g_suspend) Suspend();
}

void TerminalBackend::Check_Resize() {
  if (!g_resized || restored_) return;
  g_resized = 0;
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  int rows, cols;
  getmaxyx(stdscr, rows, cols);
  too_small_ = rows < kRows || cols < kColumns;
  notice_shown_ = false;
  shadow_valid_ = false;
  shown_visibility_ = -1;
  shown_shape_ = -1;
  clearok(curscr, TRUE);  // the terminal's contents are anyone's guess now
  Mouse_Forget_Anchor();
}

int TerminalBackend::Escape_Wait_Ms() const {
  if (!decoder_.Pending()) return -1;
  const int delay = decoder_.In_Paste() ? kPasteGapMs : escape_delay_ms_;
  return static_cast<int>(std::max(0L, pending_since_ + delay - Monotonic_Ms()));
}

bool TerminalBackend::Take_Input(int timeout_ms) {
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
  int esc = Escape_Wait_Ms();
  if (esc >= 0 && esc < timeout_ms) timeout_ms = esc;
  int n = poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, std::max(0, timeout_ms));
  bool took = false;
  if (n > 0 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
    took = g_resized != 0;
    Check_Resize();
  }
  Check_Stop();
  if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char buf[4096];
    ssize_t got = read(in_fd_, buf, sizeof buf);
    if (got > 0) {
      Dispatch(decoder_.Feed(std::string_view(buf, static_cast<size_t>(got))));
      pending_since_ = Monotonic_Ms();
      took = true;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal went away.
      Halt(128 + SIGHUP);
    }
  }
  if (decoder_.Pending() && Escape_Wait_Ms() == 0) {
    Dispatch(decoder_.Timeout());
    took = true;
  }
  return took;
}

void TerminalBackend::Poll() {
  Check_Stop();
  Take_Input(0);
}

void TerminalBackend::Wait() {
  Check_Stop();
  Present();
  // Until input, the next second (the clock) or the end of the escape delay.
  Take_Input(Ms_To_Next_Second());
}

void TerminalBackend::Sleep_Ms(int ms) {
  long deadline = Monotonic_Ms() + std::max(0, ms);
  for (;;) {
    long left = deadline - Monotonic_Ms();
    if (left <= 0) return;
    if (Take_Input(static_cast<int>(left)) && !shadow_valid_) Present();  // resized
  }
}

void TerminalBackend::Pause(int ms) {
  Check_Stop();
  Present();
  Sleep_Ms(ms);
}

void TerminalBackend::Tone(int /*hz*/, int ms) {
  Check_Stop();
  Present();
  // The terminal has no speaker that takes a pitch: its bell, or a flash.
  if (const char* bell = Cap("bel")) {
    Write_All(out_fd_, bell, std::strlen(bell));
  } else {
    flash();
  }
  Sleep_Ms(ms);
}

DateTime TerminalBackend::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  DateTime d;
  d.Year = local.tm_year + 1900;
  d.Month = local.tm_mon + 1;
  d.Day = local.tm_mday;
  d.DayOfWeek = local.tm_wday;
  d.Hour = local.tm_hour;
  d.Minute = local.tm_min;
  d.Second = std::min(local.tm_sec, 59);  // a leap second reads as :59
  d.Hundredths = static_cast<int>(ts.tv_nsec / 10000000L);
  return d;
}

std::unique_ptr<Backend> Open_On(int in_fd, int out_fd, FILE* in, FILE* out, bool own,
                                 const char* term) {
  auto b = std::make_unique<TerminalBackend>(in_fd, out_fd, in, out, own);
  if (!b->Open(term)) return nullptr;
  return b;
}

}  // namespace

std::string Without_Padding(std::string_view cap) {
  std::string out;
  for (std::size_t i = 0; i < cap.size(); ++i) {
    if (cap[i] == '$' && i + 1 < cap.size() && cap[i + 1] == '<') {
      std::size_t end = cap.find('>', i + 2);
      if (end != std::string_view::npos &&
          cap.substr(i + 2, end - i - 2).find_first_not_of("0123456789.*/") ==
              std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += cap[i];
  }
  return out;
}

int Escape_Delay_From(const char* escdelay) {
  if (!escdelay || !*escdelay) return kDefaultEscapeDelayMs;
  long ms = 0;
  for (const char* p = escdelay; *p; ++p) {
    if (*p < '0' || *p > '9') return kDefaultEscapeDelayMs;
    ms = std::min(10000L, ms * 10 + (*p - '0'));
  }
  return static_cast<int>(ms);
}

const char* Suggested_Term() {
  if (std::getenv("TMUX")) return "tmux-256color";
  if (std::getenv("STY")) return "screen-256color";
  return "xterm-256color";
}

const std::string& Terminal_Problem() {
  return g_problem;
}

std::unique_ptr<Backend> Make_Terminal_Backend() {
  g_problem.clear();
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  return Open_On(STDIN_FILENO, STDOUT_FILENO, stdin, stdout, false, nullptr);
}

std::unique_ptr<Backend> Make_Terminal_Backend_On(int tty_fd, const char* term) {
  g_problem.clear();
  if (!isatty(tty_fd)) return nullptr;
  int in_fd = dup(tty_fd), out_fd = dup(tty_fd);
  FILE* in = in_fd >= 0 ? fdopen(in_fd, "r") : nullptr;
  FILE* out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
  if (!in || !out) {
    if (in)
      std::fclose(in);
    else if (in_fd >= 0)
      close(in_fd);
    if (out)
      std::fclose(out);
    else if (out_fd >= 0)
      close(out_fd);
    return nullptr;
  }
  return Open_On(in_fd, out_fd, in, out, true, term);
}

}  // namespace platform
