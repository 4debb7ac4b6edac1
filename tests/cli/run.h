// Runs the real krovnest binary without a terminal: standard input from
// /dev/null (or a given text), its output and status kept.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// args after the program name; env: extra variables ("" value removes one).
inline Ran Run_Krovnest(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {},
                        const std::string& input = {}) {
  // std::rand is not seeded here, so two test processes may draw the same numbers: the process id
  // keeps their folders apart, and the number keeps apart the calls within one process.
  auto scratch = std::filesystem::temp_directory_path() /
                 ("krovnest-cli-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::create_directories(scratch);
  auto out = scratch / "out", err = scratch / "err", in = scratch / "in";
  Put_Path(in, input);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Opened before the chdir below, so that these paths are still resolved from the parent's
    // folder.
    int i = ::open(input.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(i, 0), ::dup2(o, 1), ::dup2(e, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::unsetenv("KROVNEST_DIR");
    // Applied after KROVNEST_DIR is cleared, so a test can still set that variable through env.
    for (const auto& [k, v] : env) {
      if (v.empty())
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv{const_cast<char*>(KROVNEST_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. The other pointers borrow the
    // strings in args, which live until the exec.
    argv.push_back(nullptr);
    ::execv(KROVNEST_BINARY, argv.data());
    ::_exit(127);
  }
  Ran r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by SIGKILL (9), for example, gives 137.
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.Out = Slurp_Path(out);
  r.Err = Slurp_Path(err);
  std::error_code ec;
  // With an error_code this does not throw, so a folder that cannot be removed does not fail the
  // test.
  std::filesystem::remove_all(scratch, ec);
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

}  // namespace cli_test
