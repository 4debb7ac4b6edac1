/*
 * Runs a program in a private tmux server so that a test can type at it and read back its screen,
 * its exit code and its terminal settings. The constructor makes a temporary folder, Start writes
 * a shell script there and launches it in a detached session, and the destructor stops the server
 * before deleting the folder. Requests to tmux pass through Run to Run_Capture, which forks a
 * client and collects what it prints. The script reports back through small files in the folder,
 * and the waiting methods poll those files or the pane. The zone must be settled before Start,
 * because it is written into the script.
 */
#include "support/tmux.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {
namespace {

// Wraps s in single quotes, where the shell expands nothing. A quote inside has to close the
// string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string Shell_Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The process id keeps test binaries running side by side apart, and the counter does the same for
// sessions within one binary, so no two share a server.
std::string Unique_Socket() {
  static std::atomic<int> counter{0};
  return "krovnest-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Runs argv with stdout captured; stderr is dropped. Status as waitpid.
std::string Run_Capture(const std::vector<std::string>& args, int* status) {
  int fds[2];
  if (pipe(fds) != 0) {
    // The same -1 comes back when fork fails: the read below then meets end of file at once and st
    // keeps its starting value.
    if (status) *status = -1;
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDERR_FILENO);
    }
    close(fds[0]);
    close(fds[1]);
    // Our own server, whatever tmux the test itself may run inside.
    unsetenv("TMUX");
    // The colours a test expects are the terminal's, not a NO_COLOR of the
    // shell running the tests.
    unsetenv("NO_COLOR");
    // This is for the tmux client; Start gives the tested program its own locale through env.
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit leaves without running the test binary's exit handlers
    // or flushing its copied stdio buffers a second time.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never report end of file.
  close(fds[1]);
  std::string out;
  char buf[4096];
  // The pipe is drained before waitpid: a child with more output than the pipe holds would block
  // on writing and never exit.
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int st = -1;
  if (pid > 0) {
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (status) *status = st;
  return out;
}

// Colours and attributes from the SGR sequences capture-pane -e writes.
void Apply_Sgr(const std::string& params, PaneCell& pen) {
  std::vector<int> p;
  std::stringstream ss(params);
  std::string item;
  while (std::getline(ss, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  // A sequence with no parameters means reset, the same as 0.
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      // Reset covers colours and attributes only. Line drawing is switched by shift out and shift
      // in, which Cells tracks, so it has to survive here.
      bool acs = pen.Acs;
      pen = PaneCell{};
      pen.Acs = acs;
    } else if (v == 1) {
      pen.Bold = true;
    } else if (v == 4) {
      pen.Underline = true;
    } else if (v == 5) {
      pen.Blink = true;
    } else if (v == 7) {
      pen.Reverse = true;
    } else if (v == 22) {
      pen.Bold = false;
    } else if (v == 24) {
      pen.Underline = false;
    } else if (v == 25) {
      pen.Blink = false;
    } else if (v == 27) {
      pen.Reverse = false;
    } else if (v >= 30 && v <= 37) {
      pen.Fore = v - 30;
    } else if (v == 39) {
      pen.Fore = -1;
    } else if (v >= 40 && v <= 47) {
      pen.Back = v - 40;
    } else if (v == 49) {
      pen.Back = -1;
    } else if (v >= 90 && v <= 97) {
      // The bright colours follow the eight plain ones: 94 gives 94 - 90 + 8 = 12.
      pen.Fore = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      pen.Back = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? pen.Fore : pen.Back) = p[i + 2];
      // Skips the two parameters just used, so they aren't read as codes of their own. With
      // 1;38;5;208 the pen becomes bold with Fore 208, and the 5 doesn't turn on Blink.
      i += 2;
    }
  }
}

}  // namespace

std::u32string Utf8_To_U32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, and each following byte adds six bits: E2 94 80
    // starts as 2, becomes 0x94, then 0x2500. The k loop also stops at the end of s, so a sequence
    // cut short there reads nothing past it.
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// The reverse of Utf8_To_U32, choosing one to four bytes by the size of the code point: U+2591
// becomes E2 96 91.
std::string U32_To_Utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Zone_With_Local_Time(int hour, int minute) {
  // POSIX offsets count west: local = UTC - offset.
  const long utc = static_cast<long>(std::time(nullptr) / 60 % 1440);
  // Adding 1440 before the second % keeps the result in 0-1439, since % keeps a negative sign. At
  // 09:30 UTC with 12:00 wanted, 570 - 720 = -150 becomes 1290, so the zone is KRV+21:30 and local
  // time is noon of the day before.
  const long offset = ((utc - (hour * 60 + minute)) % 1440 + 1440) % 1440;
  char buf[32];
  std::snprintf(buf, sizeof buf, "KRV+%02ld:%02ld", offset / 60, offset % 60);
  return buf;
}

// Worked out once per process, on first use, and also set as the test's own TZ, so local times the
// test computes agree with those of the program it starts.
const std::string& Midday_Zone() {
  static const std::string zone = [] {
    std::string z = Zone_With_Local_Time(12, 0);
    setenv("TZ", z.c_str(), 1);
    tzset();
    return z;
  }();
  return zone;
}

bool TmuxSession::Available() {
  int status = -1;
  // Without tmux on the path the child exits with 127, so the status isn't 0.
  Run_Capture({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(int cols, int rows)
    : socket_(Unique_Socket()), tz_(Midday_Zone()), cols_(cols), rows_(rows) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "krovnest-e2e-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure dir_ stays empty, which makes Start return false
  // and the destructor delete nothing.
  if (mkdtemp(tmpl.data())) {
    dir_ = tmpl;
    std::error_code ec;
    std::filesystem::create_directories(dir_ + "/work", ec);  // for data files made before Start
  }
}

TmuxSession::~TmuxSession() {
  if (started_) Run({"kill-server"});
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string TmuxSession::Run(const std::vector<std::string>& args, int* status) const {
  // The private socket name and the empty configuration keep the user's own tmux server and
  // settings out of the tests.
  std::vector<std::string> full = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  full.insert(full.end(), args.begin(), args.end());
  return Run_Capture(full, status);
}

// A file that doesn't exist reads as an empty string.
std::string TmuxSession::Read(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TmuxSession::Start(const std::string& program, const std::string& term,
                        const std::string& lang, const std::vector<std::string>& args) {
  if (dir_.empty()) return false;
  std::filesystem::create_directories(dir_ + "/work");
  const std::string d = Shell_Quote(dir_);
  // exec keeps the process id, so the number the shell writes to pid becomes that of the program
  // itself. This whole command is quoted once more below, which leaves $$ for the inner shell to
  // expand.
  std::string inner = "echo $$ > " + d + "/pid; exec env LANG=" + Shell_Quote(lang) +
                      " LC_ALL=" + Shell_Quote(lang) + " TERM=" + Shell_Quote(term) +
                      " TZ=" + Shell_Quote(tz_) + " " + Shell_Quote(program);
  for (const auto& a : args) inner += " " + Shell_Quote(a);
  std::ofstream script(dir_ + "/run.sh");
  // The exit code is saved before stty can overwrite $?, and mv makes the exit file appear only
  // once it is complete. The closing sleep keeps the pane open, so the last screen can still be
  // read after the program ends.
  script << "stty -g > " << d << "/stty.before 2>/dev/null\n"
         << "cd " << d << "/work\n"
         << "sh -c " << Shell_Quote(inner) << "\n"
         << "code=$?\n"
         << "stty -g > " << d << "/stty.after 2>/dev/null\n"
         << "echo $code > " << d << "/exit.tmp && mv " << d << "/exit.tmp " << d << "/exit\n"
         << "echo KROVNEST-ENDED\n"
         << "exec sleep 3600\n";
  script.close();
  int status = -1;
  Run({"new-session", "-d", "-s", "k", "-x", std::to_string(cols_), "-y", std::to_string(rows_),
       "sh " + Shell_Quote(dir_ + "/run.sh")},
      &status);
  started_ = true;
  return status == 0;
}

// Affects only a later Start; the test's own TZ stays as it was.
void TmuxSession::Set_Local_Time(int hour, int minute) {
  tz_ = Zone_With_Local_Time(hour, minute);
}

void TmuxSession::Send_Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "k"};
  args.insert(args.end(), keys.begin(), keys.end());
  Run(args);
}

void TmuxSession::Send_Text(const std::string& text) {
  // With -l the text is typed literally, so "Enter" is five letters here but a key press in
  // Send_Keys.
  Run({"send-keys", "-t", "k", "-l", text});
}

void TmuxSession::Send_Bytes(const std::string& bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "k", "-H"};
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : bytes) args.push_back({kHex[c >> 4], kHex[c & 15]});
  Run(args);
}

void TmuxSession::Resize(int cols, int rows) {
  Run({"resize-window", "-t", "k", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  // Row pads to cols_, so it has to follow the new width.
  cols_ = cols;
  rows_ = rows;
}

std::vector<std::string> TmuxSession::Screen() const {
  std::string out = Run({"capture-pane", "-p", "-N", "-t", "k"});
  std::vector<std::string> rows;
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) rows.push_back(line);
  return rows;
}

// Each call captures the pane afresh, so two rows read while the program is drawing may come from
// different moments. A row outside the screen gives an empty string.
std::u32string TmuxSession::Row(int row) const {
  auto rows = Screen();
  if (row < 1 || row > static_cast<int>(rows.size())) return {};
  std::u32string r = Utf8_To_U32(rows[static_cast<size_t>(row - 1)]);
  // capture-pane leaves out cleared cells at a row's end (-N keeps only
  // blanks that were written).
  if (r.size() < static_cast<size_t>(cols_)) r.resize(static_cast<size_t>(cols_), U' ');
  return r;
}

std::vector<PaneCell> TmuxSession::Cells(int row) const {
  // Rows count from 1 here, but from 0 in capture-pane.
  std::string r = std::to_string(row - 1);
  std::string out = Run({"capture-pane", "-p", "-e", "-N", "-t", "k", "-S", r, "-E", r});
  std::vector<PaneCell> cells;
  PaneCell pen;
  std::u32string text = Utf8_To_U32(out);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\x1b' && i + 1 < text.size() && text[i + 1] == U'[') {
      size_t j = i + 2;
      std::string params;
      while (j < text.size() && ((text[j] >= U'0' && text[j] <= U'9') || text[j] == U';'))
        params += static_cast<char>(text[j++]);
      if (j < text.size() && text[j] == U'm') Apply_Sgr(params, pen);
      // j stands on the sequence's final byte, which the loop's ++i then passes. Sequences that
      // don't end in m are dropped without touching the pen.
      i = j;
      continue;
    }
    if (c == U'\n') break;
    if (c == U'\x0e' || c == U'\x0f') {  // shift out / in: line drawing on / off
      pen.Acs = c == U'\x0e';
      continue;
    }
    PaneCell cell = pen;
    cell.Ch = c;
    cells.push_back(cell);
  }
  return cells;
}

std::string TmuxSession::Format(const std::string& format) const {
  std::string out = Run({"display-message", "-p", "-t", "k", format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool TmuxSession::Wait_For(const std::function<bool()>& ready, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Tested before the deadline, so ready runs at least once even with a timeout of 0.
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool TmuxSession::Shows(const std::string& text) const {
  for (const auto& line : Screen())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

bool TmuxSession::Wait_For_Text(const std::string& text, int timeout_ms) const {
  return Wait_For([&] { return Shows(text); }, timeout_ms);
}

bool TmuxSession::Wait_Steady(int timeout_ms) const {
  std::string last;
  bool first = true;
  return Wait_For(
      [&] {
        std::string now = Run({"capture-pane", "-p", "-e", "-N", "-t", "k"});
        // Steady means two captures in a row are identical, colours included; the first has
        // nothing to be compared with.
        bool same = !first && now == last;
        first = false;
        last = std::move(now);
        return same;
      },
      timeout_ms);
}

std::optional<int> TmuxSession::Exit_Code(int timeout_ms) const {
  if (!Wait_For([&] { return std::filesystem::exists(dir_ + "/exit"); }, timeout_ms))
    return std::nullopt;
  return std::atoi(Read("exit").c_str());
}

int TmuxSession::Program_Pid(int timeout_ms) const {
  int pid = -1;
  Wait_For(
      [&] {
        std::string s = Read("pid");
        // The shell creates the file before writing to it, so only a closing newline shows that
        // the number is whole.
        if (s.empty() || s.back() != '\n') return false;
        pid = std::atoi(s.c_str());
        return pid > 0;
      },
      timeout_ms);
  return pid;
}

std::string TmuxSession::Stty_Before() const {
  return Read("stty.before");
}
std::string TmuxSession::Stty_After() const {
  return Read("stty.after");
}

std::string TmuxSession::Dump() const {
  std::string out;
  int n = 1;
  for (const auto& line : Screen()) out += std::to_string(n++) + "|" + line + "\n";
  return out;
}

}  // namespace testing_support
