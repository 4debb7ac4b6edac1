// The change log through the real binary: a line for each change, none for
// a read or a dry run, and a log that is a link refused before anything is
// changed. The syslog half goes through a sink the unit test sets.
#include "common/change_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "run.h"

namespace {

using ::testing::HasSubstr;
using LogTest = cli_test::CommandFolderTest;

// A final newline adds no empty entry and an empty text gives an empty list, so the size is the
// number of log lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(LogTest, ALineForEveryChangeAndNoneForAReadOrADryRun) {
  Put("PUZZLES.FIL", sample::Puzzle_Bytes(30, 4));
  Put("ZILVAR.USR", sample::User_Bytes(5, 4));
  Put("in.csv", Run({"export", "players"}).Out);
  const std::string log = (dir_ / "changes.log").string();
  const std::map<std::string, std::string> env{{"KROVNEST_LOG", log}};
  struct Step {
    std::vector<std::string> Args;
    const char* Line;  // nullptr: none
  };
  // The order matters: undo puts back what the clean before it changed, and the import reads the
  // in.csv exported at the top. The steps that must log nothing come first, while the log is still
  // empty.
  const std::vector<Step> steps = {
      {{"list", "puzzles", "-o", "-"}, nullptr},
      {{"export", "puzzles"}, nullptr},
      {{"check"}, nullptr},
      {{"find", "puzzles", "a"}, nullptr},
      {{"sort", "--by", "title", "-n"}, nullptr},
      {{"clean", "--dry-run"}, nullptr},
      {{"sort", "--by", "title"}, " PUZZLES.FIL: sort by title: "},
      {{"clean"}, " PUZZLES.FIL: clean: "},
      {{"undo", "puzzles"}, " PUZZLES.FIL: undo: put back"},
      {{"import", "players", "in.csv", "--append"}, " ZILVAR.USR: import: 5 players added"},
  };
  // A running total, compared after each step, so a line too many or too few is pinned to the
  // command that caused it.
  std::size_t want = 0;
  for (const Step& s : steps) {
    cli_test::Ran r = Run(s.Args, env);
    // Status 1 is let through because check gives it when it finds something in a file.
    ASSERT_LE(r.Status, 1) << s.Args[0] << ": " << r.Err;
    std::vector<std::string> lines = Lines(cli_test::Slurp_Path(log));
    if (s.Line) ++want;
    ASSERT_EQ(lines.size(), want) << s.Args[0];
    if (!s.Line) continue;
    // Time with its offset, user, the data folder as an absolute path, file, what.
    EXPECT_TRUE(std::regex_search(
        lines.back(),
        std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2} "
                   "[^ ]+ /")))
        << lines.back();
    EXPECT_THAT(lines.back(), HasSubstr(std::filesystem::canonical(dir_).string() + s.Line));
  }
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // Masks out the permissions of 0640 and wants nothing left: 0640 and 0600 pass, 0644 leaves 04
  // and fails. Comparing for equality would tie the test to the umask.
  EXPECT_EQ(st.st_mode & 0777 & ~0640, 0u);
}

TEST_F(LogTest, ALogThatIsALinkIsRefusedBeforeAnythingChanges) {
  Put("PUZZLES.FIL", sample::Puzzle_Bytes(20, 2));
  Put("ZILVAR.USR", "");
  // The link's target does not exist, so opening the log through the link would create it; the
  // last check looks for that.
  std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "changes.log");
  // Taken after the link is made, so the link itself does not count as a change.
  const auto before = cli_test::Folder_Bytes(dir_);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--log", "changes.log", "sort", "--by", "title"},
        {"--log", "changes.log", "clean"}}) {
    cli_test::Ran r = cli_test::Run_Krovnest(dir_, args);
    EXPECT_EQ(r.Status, 3);
    EXPECT_THAT(r.Err, HasSubstr("symbolic link"));
    EXPECT_THAT(r.Err, HasSubstr("Nothing was changed"));
  }
  EXPECT_EQ(cli_test::Folder_Bytes(dir_), before);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

TEST(ChangeLog, TheSyslogLineGoesToTheSinkWhole) {
  std::vector<std::string> got;
  Set_Syslog_Sink([&](const std::string& line) { got.push_back(line); });
  EXPECT_FALSE(Log_Change("PUZZLES.FIL", Counted_Change("clean: ", 1, 1, "puzzle", "changed")));
  // The sink holds a reference to got, so it must be taken out before this test returns. It goes
  // before the ASSERT, which would leave the function early.
  Set_Syslog_Sink({});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0], HasSubstr(" PUZZLES.FIL: clean: 1 of 1 puzzle changed"));
  EXPECT_EQ(got[0].find('\n'), std::string::npos);
}

}  // namespace
