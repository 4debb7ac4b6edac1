// A data file that is not a plain file (a link to a device, a named pipe, a
// folder) is refused by every command and by the editor's open, with the
// reason; nothing is created beside it, no journal anywhere, and no
// command says it succeeded.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "cli/run.h"
#include "common/record_file.h"
#include "puzzles/puzzle_file.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Planted {
  const char* What;
  const char* Kind;    // as check names it
  const char* Reason;  // as an open gives it
  int Code;
  std::function<void(const fs::path& at)> Plant;
};

const std::vector<Planted> kPlanted = {
    {"a link to /dev/zero", "a device", "Not a plain file (a device)",
     platform::dos::kNot_A_Plain_File,
     [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
    {"a named pipe", "a named pipe", "Not a plain file (a named pipe)",
     platform::dos::kNot_A_Plain_File,
     [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"a folder", "a folder", "Is a directory", EISDIR,
     [](const fs::path& at) { fs::create_directory(at); }},
};

// Every entry of the folder: its type, and a plain file's bytes (a pipe is
// never opened).
std::map<std::string, std::string> Entries(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto type = fs::symlink_status(e.path()).type();
    std::string v = std::to_string(static_cast<int>(type));
    if (type == fs::file_type::regular) v += ":" + cli_test::Slurp_Path(e.path());
    if (type == fs::file_type::directory) v += ":" + std::to_string(Entries(e.path()).size());
    m[e.path().filename()] = v;
  }
  return m;
}

class NotAFileTest : public cli_test::CommandFolderTest {
 protected:
  void SetUp() override {
    CommandFolderTest::SetUp();
    data_ = dir_ / "data";
    fs::create_directory(data_);
    // Records to import, made by the program from a good file.
    fs::create_directory(dir_ / "good");
    cli_test::Put_Path(dir_ / "good" / "PUZZLES.FIL", sample::Puzzle_Bytes(5, 3));
    cli_test::Ran r = cli_test::Run_Krovnest(
        dir_ / "good", {"export", "puzzles", "--format", "json", "-o", "../in.json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
  }
  fs::path data_;
};

TEST_F(NotAFileTest, EveryCommandRefusesItWithTheReasonAndWritesNothing) {
  const std::vector<std::vector<std::string>> commands = {
      {"list", "puzzles"},
      {"clean"},
      {"sort", "--by", "title"},
      {"import", "puzzles", "../in.json", "--append"},
      {"import", "puzzles", "../in.json", "--replace"},
      {"export", "puzzles"},
      {"find", "puzzles", "A"},
  };
  for (const Planted& p : kPlanted) {
    SCOPED_TRACE(p.What);
    for (const auto& e : fs::directory_iterator(data_)) fs::remove_all(e.path());
    p.Plant(data_ / "PUZZLES.FIL");
    cli_test::Put_Path(data_ / "ZILVAR.USR", sample::User_Bytes(3, 4));
    const auto before = Entries(data_);
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + (args.size() > 3 ? " " + args[3] : ""));
      cli_test::Ran r = cli_test::Run_Krovnest(data_, args);
      EXPECT_EQ(r.Status, 3) << r.Out << r.Err;
      EXPECT_THAT(r.Err, HasSubstr("krovnest: PUZZLES.FIL: " + std::string(p.Reason)));
      EXPECT_EQ(Entries(data_), before) << "something was written beside it";
    }
    // check names it as what it finds, and goes on to the other file.
    cli_test::Ran r = cli_test::Run_Krovnest(data_, {"check"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_THAT(r.Out, HasSubstr("PUZZLES.FIL: not a plain file (" + std::string(p.Kind) +
                                 "); the editor and every command refuse it"));
    EXPECT_THAT(r.Out, HasSubstr("ZILVAR.USR: 3 records"));
    r = cli_test::Run_Krovnest(data_, {"check", "puzzles", "--json"});
    EXPECT_EQ(r.Status, 1);
    auto j = nlohmann::json::parse(r.Out, nullptr, false);
    EXPECT_EQ(j["files"][0]["present"], false);
    EXPECT_EQ(j["files"][0]["problems"][0]["problem"], "not_a_file");
    EXPECT_EQ(Entries(data_), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status("/dev/PUZZLES.JNL")));
  }
}

// The open every pick of the editor makes, and a create over it.
TEST_F(NotAFileTest, TheEditorsOpenAndCreateRefuseIt) {
  const fs::path old_dir = fs::current_path();
  fs::current_path(data_);
  for (const Planted& p : kPlanted) {
    SCOPED_TRACE(p.What);
    for (const auto& e : fs::directory_iterator(data_)) fs::remove_all(e.path());
    p.Plant(data_ / "PUZZLES.FIL");
    const auto before = Entries(data_);
    PuzzleFile f(kPuzzleFileNames);
    FileError e = f.Open();
    EXPECT_EQ(e.Code, p.Code);
    EXPECT_EQ(e.Text(), "Could not open PUZZLES.FIL: " + std::string(p.Reason) +
                            ". Nothing was read or written.");
    EXPECT_FALSE(f.Is_Open());
    e = f.Create();
    EXPECT_EQ(e.Code, p.Code) << e.Text();
    EXPECT_EQ(e.Reason_Text(), p.Reason);
    EXPECT_FALSE(f.Is_Open());
    EXPECT_EQ(Journal_Path(kPuzzleFileNames), "") << "no folder for a journal of it";
    EXPECT_EQ(Entries(data_), before);
  }
  fs::current_path(old_dir);
}

}  // namespace
