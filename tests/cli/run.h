// Runs the real krovnest binary without a terminal (standard input from
// /dev/null or a given text) or with standard output on one; its output
// and status kept, and killed as hung after a timeout.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/journal.h"
#include "common/locks.h"

namespace cli_test {

// Status is the exit code, or 128 plus the signal number when a signal ended the program. The
// child itself gives 126 when it cannot enter the folder and 127 when it cannot run the binary.
struct Ran {
  int Status = -1;
  std::string Out, Err;
};

// A file that cannot be opened reads as an empty string, so an absent file and an empty one look
// alike to the caller.
inline std::string Slurp_Path(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Put_Path(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A command that runs this long has hung: it is killed and the test fails.
inline constexpr auto kCommandTimeout = std::chrono::seconds(120);

// The child's status as a shell gives it; 128 + SIGKILL when it had to be
// killed after the timeout.
inline int Wait_Child(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "krovnest did not end within " << kCommandTimeout.count() << " s";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(2000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline void Exec_Krovnest(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::unsetenv("KROVNEST_DIR");
  for (const auto& [k, v] : env) {
    if (v.empty())
      ::unsetenv(k.c_str());
    else
      ::setenv(k.c_str(), v.c_str(), 1);
  }
  // A cross build's binary runs in the emulator its tests run in.
  std::vector<std::string> words;
  std::istringstream emulator(KROVNEST_EMULATOR);
  for (std::string w; emulator >> w;) words.push_back(w);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(const_cast<char*>(KROVNEST_BINARY));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// args after the program name; env: extra variables ("" value removes one).
inline Ran Run_Krovnest(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {},
                        const std::string& input = {}) {
  auto scratch = std::filesystem::temp_directory_path() /
                 ("krovnest-cli-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::create_directories(scratch);
  auto out = scratch / "out", err = scratch / "err", in = scratch / "in";
  Put_Path(in, input);
  pid_t pid = ::fork();
  if (pid == 0) {
    int i = ::open(input.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(i, 0), ::dup2(o, 1), ::dup2(e, 2);
    Exec_Krovnest(cwd, args, env);
  }
  Ran r;
  r.Status = Wait_Child(pid);
  r.Out = Slurp_Path(out);
  r.Err = Slurp_Path(err);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return r;
}

// The same with standard output on a terminal (a pseudo-terminal passing
// bytes as they come: no CR added, nothing taken as a signal): Out is every
// byte the program wrote to it.
inline Ran Run_Krovnest_On_Terminal(const std::filesystem::path& cwd,
                                    const std::vector<std::string>& args) {
  Ran r;
  int master = -1, slave = -1;
  struct termios raw;
  ::cfmakeraw(&raw);
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return r;
  }
  auto err = std::filesystem::temp_directory_path() /
             ("krovnest-cli-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    int i = ::open("/dev/null", O_RDONLY);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(i, 0), ::dup2(slave, 1), ::dup2(e, 2);
    ::close(slave);
    Exec_Krovnest(cwd, args, {});
  }
  ::close(slave);
  // Read until the program's side is closed (EIO), or the timeout.
  const auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
  char buf[4096];
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        r.Out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // EIO: every descriptor of the terminal's other side is closed
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  ::close(master);
  r.Status = Wait_Child(pid);
  r.Err = Slurp_Path(err);
  std::error_code ec;
  std::filesystem::remove(err, ec);
  return r;
}

// Every entry of a folder with its bytes: what "changes nothing" compares.
inline std::map<std::string, std::string> Folder_Bytes(const std::filesystem::path& dir) {
  // The map sorts by name, so two snapshots compare equal whatever order the folder is read in.
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    m[e.path().filename().string()] = e.is_symlink() ? "link" : Slurp_Path(e.path());
  return m;
}

// A fresh folder for each test of the commands, removed afterwards.
class CommandFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("krovnest-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Ran Run(const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env = {}) {
    return Run_Krovnest(dir_, args, env);
  }
  void Put(const std::string& name, const std::string& bytes) { Put_Path(dir_ / name, bytes); }
  std::string Get(const std::string& name) { return Slurp_Path(dir_ / name); }
  std::filesystem::path dir_;
};

// The same for a test that runs the command line in this process: the
// current folder, the lock wait and the journal's prompts it sets are put
// back afterwards.
class InProcessFolderTest : public CommandFolderTest {
 protected:
  void SetUp() override {
    CommandFolderTest::SetUp();
    here_ = std::filesystem::current_path();
    wait_ = Lock_Wait();
    prompts_ = Journal_Prompts();
  }
  void TearDown() override {
    std::filesystem::current_path(here_);
    Set_Lock_Wait(wait_);
    Set_Journal_Prompts(prompts_);
    CommandFolderTest::TearDown();
  }
  std::filesystem::path here_;
  std::chrono::milliseconds wait_{};
  JournalPrompts prompts_;
};

}  // namespace cli_test
