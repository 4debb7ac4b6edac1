#include "support/xterm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/tmux.h"

namespace testing_support {
namespace {

bool On_Path(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A lock file, a socket file or an abstract socket of display n.
bool Display_In_Use(const std::string& n) {
  if (std::filesystem::exists("/tmp/.X" + n + "-lock") ||
      std::filesystem::exists("/tmp/.X11-unix/X" + n))
    return true;
  std::ifstream unix_sockets("/proc/net/unix");
  const std::string name = "@/tmp/.X11-unix/X" + n;
  std::string line;
  while (std::getline(unix_sockets, line)) {
    if (line.size() >= name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0)
      return true;
  }
  return false;
}

// Starts args with the environment extra added; stdout to out_fd (or
// /dev/null when -1). The child's pid.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra,
            int out_fd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  for (const auto& e : extra) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

std::string Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void End(int& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

bool XtermSession::Available() {
  return On_Path("Xvfb") && On_Path("xterm") && On_Path("xdotool");
}

XtermSession::XtermSession() {
  char tmpl[] = "/tmp/krov-xterm-XXXXXX";
  if (mkdtemp(tmpl)) {
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/work");
  }
}

XtermSession::~XtermSession() {
  End(xterm_pid_);
  End(xvfb_pid_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string XtermSession::X(const std::vector<std::string>& args) const {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<std::string> full = {"xdotool"};
  full.insert(full.end(), args.begin(), args.end());
  pid_t pid = Spawn(full, {"DISPLAY=" + display_}, fds[1]);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

bool XtermSession::Start(const std::string& program, const std::vector<std::string>& args) {
  if (dir_.empty()) return false;
  // A loaded machine has now and then started neither in time: the display
  // and the terminal are started afresh, a few times.
  for (int round = 0; round < 3; ++round) {
    if (Start_Once(program, args, round)) return true;
    End(xterm_pid_);
    End(xvfb_pid_);
  }
  return false;
}

bool XtermSession::Start_Once(const std::string& program, const std::vector<std::string>& args,
                              int round) {
  // The display: a number no server uses, neither by its lock file nor by
  // its sockets (a server whose lock file went would still answer on its
  // abstract socket, and the clients would talk to it); Xvfb writes the
  // number back once it is ready.
  std::string number;
  for (int attempt = 0; attempt < 20 && number.empty(); ++attempt) {
    const std::string n = std::to_string(200 + (getpid() * 7 + (round * 20 + attempt) * 13) % 700);
    if (Display_In_Use(n)) continue;
    int fds[2];
    if (pipe(fds) != 0) return false;
    xvfb_pid_ = Spawn({"Xvfb", ":" + n, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                       "-screen", "0", "1024x768x24"},
                      {}, -1);
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
      char c[16];
      ssize_t got = read(fds[0], c, sizeof c);
      if (got <= 0) break;
      number.append(c, static_cast<size_t>(got));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty() && xvfb_pid_ > 0) {  // it could not take that number: the next one
      std::fprintf(stderr, "xterm session: Xvfb did not take display :%s\n", n.c_str());
      End(xvfb_pid_);
    }
  }
  if (number.empty()) return false;
  display_ = ":" + number;

  // What a round given up on may have left.
  std::error_code ec;
  std::filesystem::remove(dir_ + "/exit", ec);
  std::string inner = "cd '" + Work() + "' && '" + program + "'";
  for (const auto& a : args) inner += " '" + a + "'";
  std::ofstream script(dir_ + "/run.sh");
  script << inner << "\n"
         << "echo $? > '" << dir_ << "/exit.tmp' && mv '" << dir_ << "/exit.tmp' '" << dir_
         << "/exit'\n"
         << "exec sleep 3600\n";
  script.close();
  const std::string title = "krovnest-xterm-" + number;
  xterm_pid_ =
      Spawn({"xterm", "-geometry", "80x25", "-title", title, "-xrm",
             "XTerm*printFileImmediate: " + dir_ + "/shot", "-xrm", "XTerm*printOptsImmediate: 1",
             "-xrm", "XTerm*VT100.translations: #override Ctrl Shift <Key>F12: print-immediate()",
             "-e", "sh", dir_ + "/run.sh"},
            {"DISPLAY=" + display_, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
             "TZ=" + Zone_With_Local_Time(12, 0)});
  // A loaded machine may take many seconds to start xterm and map its window.
  bool found = TmuxSession::Wait_For(
      [&] {
        std::string out = X({"search", "--onlyvisible", "--name", title});
        window_ = out.substr(0, out.find('\n'));
        return !window_.empty();
      },
      30000);
  if (!found) {
    std::fprintf(stderr, "xterm session: no xterm window on %s within 30 s\n", display_.c_str());
    return false;
  }
  Focus();
  return true;
}

// No window manager gives the focus: take it before each key, so the keys
// (and the dump key) reach xterm whatever happened on the display meanwhile.
void XtermSession::Focus() const {
  X({"windowfocus", "--sync", window_});
}

void XtermSession::Keys(const std::vector<std::string>& keys) {
  Focus();
  std::vector<std::string> args = {"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  X(args);
}

void XtermSession::Type(const std::string& text) {
  Focus();
  X({"type", "--delay", "30", text});
}

void XtermSession::Click(int button, int col, int row) {
  // The cell's centre from the window's size: 80 x 25 cells inside a
  // border xterm keeps on each side.
  std::string geometry = X({"getwindowgeometry", "--shell", window_});
  auto value = [&](const std::string& key) {
    std::size_t at = geometry.find(key + "=");
    return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
  };
  const int width = value("WIDTH"), height = value("HEIGHT");
  const int border = 2;
  const double cw = (width - 2.0 * border) / 80, ch = (height - 2.0 * border) / 25;
  const int x = border + static_cast<int>((col - 0.5) * cw);
  const int y = border + static_cast<int>((row - 0.5) * ch);
  X({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
  X({"click", std::to_string(button)});
}

std::vector<std::string> XtermSession::Screen() {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().rfind("shot", 0) == 0) fs::remove(e.path());
  Focus();
  X({"key", "ctrl+shift+F12"});
  std::string text;
  TmuxSession::Wait_For(
      [&] {
        for (const auto& e : fs::directory_iterator(dir_)) {
          if (e.path().filename().string().rfind("shot", 0) != 0) continue;
          text = Read_File(e.path().string());
          // Written whole once it ends in the 25th row's newline.
          int rows = 0;
          for (char c : text) rows += c == '\n';
          if (rows >= 25) return true;
        }
        return false;
      },
      5000);
  std::vector<std::string> rows;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) rows.push_back(line);
  ++shots_;
  return rows;
}

bool XtermSession::Shows(const std::string& text) {
  for (const auto& row : Screen())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

bool XtermSession::Wait_For_Text(const std::string& text, int timeout_ms) {
  return TmuxSession::Wait_For([&] { return Shows(text); }, timeout_ms);
}

std::optional<int> XtermSession::Exit_Code(int timeout_ms) const {
  const std::string path = dir_ + "/exit";
  if (!TmuxSession::Wait_For([&] { return std::filesystem::exists(path); }, timeout_ms))
    return std::nullopt;
  return std::atoi(Read_File(path).c_str());
}

std::string XtermSession::Dump() {
  std::string out;
  int n = 0;
  for (const auto& row : Screen()) out += std::to_string(++n) + "|" + row + "\n";
  return out;
}

}  // namespace testing_support
