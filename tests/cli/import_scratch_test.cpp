// An import of more than a couple of megabytes keeps its checked records
// in a scratch file beside the journal; when that file cannot be written
// (a full disk), the rebuild parses the input again. Run in this process,
// so that the file layer's injected faults reach the scratch file's writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "cli/cli.h"
#include "common/journal.h"
#include "common/locks.h"
#include "platform/dosfile.h"
#include "run.h"
#include "support/puzzles.h"

namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;

constexpr int kCannot = 3;

int No_Editor() {
  return 99;
}

class ImportScratchTest : public cli_test::InProcessFolderTest {
 protected:
  void TearDown() override {
    dos::Clear_Faults();
    InProcessFolderTest::TearDown();
  }
  // krovnest -C DIR ARGS..., in this process.
  int Krovnest(std::vector<std::string> args) {
    args.insert(args.begin(), {"krovnest", "-C", dir_.string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = Run_Command_Line(static_cast<int>(args.size()), argv.data(), No_Editor);
    fs::current_path(here_);
    return status;
  }
  std::string In(const std::string& format) { return (dir_ / ("in." + format)).string(); }
  int Import(const std::string& format) {
    // (A path given is the caller's, not one in the folder of -C.)
    return Krovnest({"import", "puzzles", In(format), "--format", format, "--replace"});
  }
  // The input: records of a sample, with the odd ones (quotes, commas, line
  // breaks in fields) among them, exported by the program itself.
  void Make_Input(const std::string& format) {
    using namespace std::string_literals;
    std::string records;
    const std::string odd =
        testing_support::Puzzle(",\"\r\n", "\0 \"q\"\0"s, "x,y", "??", "") +
        testing_support::Puzzle(std::string(20, 'T'), std::string(50, 'X'), std::string(35, 'A'));
    while (records.size() < (4u << 20)) records += sample::Puzzle_Bytes(500, records.size()) + odd;
    Put("PUZZLES.FIL", records);
    ASSERT_EQ(Krovnest({"export", "puzzles", "--format", format, "-o", In(format)}), 0);
    // Large enough for the scratch file, in many pieces.
    ASSERT_GT(Get("in." + format).size(), 2u << 20);
  }
  void Put_Old() { Put("PUZZLES.FIL", sample::Puzzle_Bytes(7, 3)); }
  // What an import with nothing in its way writes.
  std::string Normal_Import(const std::string& format) {
    Put_Old();
    EXPECT_EQ(Import(format), 0);
    return Get("PUZZLES.FIL");
  }
  // The files written, in order, from the data file's open on, by an import
  // whose scratch file cannot be written.
  std::vector<std::string> Rebuild_Writes(const std::string& format) {
    Put_Old();
    std::vector<std::string> paths;
    dos::Inject_Fault(dos::Call::Write, 1, ENOSPC);
    dos::Before_Call(dos::Call::Open, 1, [&] {
      dos::Record_Disk_Ops([&](const dos::DiskOp& op) {
        if (op.What == dos::DiskOp::Write) paths.push_back(fs::path(op.Path).filename());
      });
    });
    EXPECT_EQ(Import(format), 0);
    dos::Record_Disk_Ops({});
    dos::Clear_Faults();
    return paths;
  }
};

const char* const kFormats[] = {"csv", "json"};

// The scratch file's first write, or one after some records are in it,
// fails as on a full disk: the import still writes exactly the bytes it
// writes with the scratch file, and leaves nothing beside the data file.
TEST_F(ImportScratchTest, AScratchFileThatCannotBeWrittenImportsTheSameBytes) {
  for (const std::string format : kFormats) {
    SCOPED_TRACE(format);
    ASSERT_NO_FATAL_FAILURE(Make_Input(format));
    const std::string want = Normal_Import(format);
    const std::size_t entries = cli_test::Folder_Bytes(dir_).size();
    ASSERT_GT(want.size(), 4u << 20);
    for (int nth : {1, 3}) {
      SCOPED_TRACE("scratch write " + std::to_string(nth) + " fails");
      Put_Old();
      dos::Inject_Fault(dos::Call::Write, nth, ENOSPC);
      // The data file is opened after every row is checked: by then the
      // fault has been met, by the scratch file.
      bool met_before_the_rebuild = false;
      dos::Before_Call(dos::Call::Open, 1,
                       [&] { met_before_the_rebuild = !dos::Fault_Pending(dos::Call::Write); });
      // (One fault a kind: the Open hook does not disarm the Write fault.)
      ASSERT_TRUE(dos::Fault_Pending(dos::Call::Write));
      ASSERT_EQ(Import(format), 0);
      EXPECT_TRUE(met_before_the_rebuild);
      EXPECT_TRUE(Get("PUZZLES.FIL") == want);
      // Nothing is left beside the data file and the inputs.
      EXPECT_EQ(cli_test::Folder_Bytes(dir_).size(), entries);
      dos::Clear_Faults();
    }
  }
}

// On the way of parsing the input again, what goes wrong puts everything
// back: the input changing under the import (cut short, or a row made
// wrong in place), or a write of the rebuild failing.
TEST_F(ImportScratchTest, AFailureWhileTheInputIsParsedAgainChangesNothing) {
  // Which of the rebuild's writes (counted from the data file's open) are
  // the data file's own, for the format at hand.
  int first_data = 0, last_data = 0;
  struct Case {
    const char* Name;
    std::function<void(const fs::path& input)> At_The_Rebuild;
  };
  const std::vector<Case> cases = {
      {"input cut short", [](const fs::path& in) { fs::resize_file(in, fs::file_size(in) / 2); }},
      {"a row made wrong in place",
       [](const fs::path& in) {
         // A quote in the middle of a word: out of place in CSV, the end of a
         // string and then a syntax error in JSON.
         std::string text = cli_test::Slurp_Path(in);
         ASSERT_GT(text.size(), 1000u);
         std::size_t at = text.size() / 2;
         auto letter = [&](std::size_t i) {
           return std::isalpha(static_cast<unsigned char>(text[i])) != 0;
         };
         while (at + 1 < text.size() && !(letter(at - 1) && letter(at) && letter(at + 1))) ++at;
         ASSERT_LT(at + 1, text.size());
         text[at] = '"';
         cli_test::Put_Path(in, text);
       }},
      {"the first write of the data file fails",
       [&](const fs::path&) { dos::Inject_Fault(dos::Call::Write, first_data, EIO); }},
      {"its last write fails",
       [&](const fs::path&) { dos::Inject_Fault(dos::Call::Write, last_data, EIO); }},
  };
  for (const std::string format : kFormats) {
    SCOPED_TRACE(format);
    ASSERT_NO_FATAL_FAILURE(Make_Input(format));
    const std::string input = Get("in." + format);
    const std::vector<std::string> writes = Rebuild_Writes(format);
    const auto data = [](const std::string& path) { return path == "PUZZLES.FIL"; };
    const auto first = std::find_if(writes.begin(), writes.end(), data);
    ASSERT_NE(first, writes.end());
    first_data = static_cast<int>(first - writes.begin()) + 1;
    last_data =
        static_cast<int>(writes.rend() - std::find_if(writes.rbegin(), writes.rend(), data));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      Put_Old();
      cli_test::Put_Path(dir_ / ("in." + format), input);
      const auto before = cli_test::Folder_Bytes(dir_);
      dos::Inject_Fault(dos::Call::Write, 1, ENOSPC);
      bool met_before_the_rebuild = false;
      dos::Before_Call(dos::Call::Open, 1, [&] {
        met_before_the_rebuild = !dos::Fault_Pending(dos::Call::Write);
        c.At_The_Rebuild(dir_ / ("in." + format));
      });
      EXPECT_EQ(Import(format), kCannot);
      EXPECT_TRUE(met_before_the_rebuild);
      EXPECT_FALSE(dos::Fault_Pending(dos::Call::Write));
      auto after = cli_test::Folder_Bytes(dir_);
      after["in." + format] = before.at("in." + format);
      EXPECT_TRUE(after == before) << "left: " << after.size() << " entries";
      dos::Clear_Faults();
    }
  }
}

// Under a file-size limit lower than its records (ulimit -f), whether the
// input is a file or standard input (copied beside the journal first), the
// import is refused with the reason, never ended by SIGXFSZ, nothing changed.
TEST_F(ImportScratchTest, AFileSizeLimitBelowTheScratchFileIsSaidNotFatal) {
  ASSERT_NO_FATAL_FAILURE(Make_Input("csv"));
  Put_Old();
  const auto before = cli_test::Folder_Bytes(dir_);
  const fs::path err = fs::path(dir_.string() + ".err");
  for (const char* input : {"in.csv", "-"}) {
    SCOPED_TRACE(input);
    // The program itself (this process has the pool's threads; a fork of it
    // could not run them).
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The signal as it comes by default: a write past the limit ends the process.
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{1 << 20, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(e, 2);
      const int in = ::open((dir_ / "in.csv").c_str(), O_RDONLY);
      // A pipe, not the file: standard input is then copied first.
      int fds[2];
      if (std::string(input) == "-") {
        if (::pipe(fds) != 0) ::_exit(101);
        if (::fork() == 0) {
          ::close(fds[0]);
          char buf[1 << 16];
          ssize_t n;
          while ((n = ::read(in, buf, sizeof buf)) > 0)
            if (::write(fds[1], buf, static_cast<std::size_t>(n)) != n) break;
          ::_exit(0);
        }
        ::close(fds[1]);
        ::dup2(fds[0], 0);
      }
      cli_test::Exec_Krovnest(dir_, {"import", "puzzles", input, "--format", "csv", "--replace"},
                              {});
    }
    EXPECT_EQ(cli_test::Wait_Child(pid), kCannot);
    const std::string said = cli_test::Slurp_Path(err);
    fs::remove(err);
    EXPECT_NE(said.find(std::strerror(EFBIG)), std::string::npos) << said;
    EXPECT_TRUE(cli_test::Folder_Bytes(dir_) == before);
  }
}

}  // namespace
