// --dry-run through the real binary: it says what the real run then
// changes (the same count, the same records), and leaves the folder as it
// was, byte for byte and stat for stat, with no journal and no undo record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "run.h"

namespace {

// Args starts with the command word, which DryRunTest::Args relies on. Damaged makes SetUp spoil
// some records before the test runs.
struct Case {
  const char* Name;
  std::vector<std::string> Args;
  bool Damaged;
};

// The inode gives away a file that was replaced by an identical copy, and the time one rewritten
// in place; comparing bytes would miss both.
struct Stat {
  ino_t Ino;
  off_t Size;
  int64_t Mtime_Ns;
  bool operator==(const Stat&) const = default;
};

class DryRunTest : public cli_test::CommandFolderTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    CommandFolderTest::SetUp();
    std::string puzzles = sample::Puzzle_Bytes(60, 11);
    if (GetParam().Damaged) {
      // Odd authors (blank, lower case, too long a length byte) and a last
      // record cut short.
      puzzles[2 * 126 + 71] = 0;
      // Records are 126 bytes long, with the author's length at 71 and its first letter at 72, so
      // this is byte 5 * 126 + 72 = 702.
      puzzles[5 * 126 + 72] = 'q';
      puzzles[9 * 126 + 71] = static_cast<char>(200);
      puzzles += "short";
    }
    Put("PUZZLES.FIL", puzzles);
    Put("ZILVAR.USR", sample::User_Bytes(3, 1));
    const std::filesystem::path other = dir_ / "in";
    std::filesystem::create_directories(other);
    cli_test::Put_Path(other / "PUZZLES.FIL", sample::Puzzle_Bytes(17, 5));
    cli_test::Put_Path(other / "ZILVAR.USR", "");
    // The CSV comes from the program's own export of 17 other puzzles, run in a scratch folder so
    // that dir_ keeps its 60.
    Put("in.csv", cli_test::Run_Krovnest(other, {"export", "puzzles"}).Out);
    std::filesystem::remove_all(other);
  }
  Stat Stat_Of(const std::string& name) {
    struct stat st;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(::stat((dir_ / name).c_str(), &st), 0);
    return {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec};
  }
  std::vector<std::string> Args(std::vector<std::string> extra) {
    std::vector<std::string> args = GetParam().Args;
    // Extra flags go right after the command word: "sort --by title" with -n becomes "sort -n --by
    // title".
    args.insert(args.begin() + 1, extra.begin(), extra.end());
    return args;
  }
};

// The figure of the first line, and the records listed after it.
std::pair<long, std::vector<std::string>> Figures(const std::string& out) {
  std::smatch m;
  // The second pattern is tried only if the first fails, so m holds whichever form matched, such
  // as ": 12 of " or "(12 of ".
  EXPECT_TRUE(std::regex_search(out, m, std::regex(": ([0-9]+) of ")) ||
              std::regex_search(out, m, std::regex("\\(([0-9]+) of ")))
      << out;
  std::vector<std::string> lines;
  std::size_t at = out.find('\n');
  // Starts at the first newline, so the summary line is skipped: "a\nb\nc\n" gives b and c. A last
  // line without a newline is still taken, as end is then npos and ends the loop.
  while (at != std::string::npos && at + 1 < out.size()) {
    std::size_t end = out.find('\n', at + 1);
    lines.push_back(out.substr(at + 1, end - at - 1));
    at = end;
  }
  // With no match m is empty, and -1 keeps stol from throwing on an empty string.
  return {m.empty() ? -1 : std::stol(m[1]), lines};
}

TEST_P(DryRunTest, SaysWhatTheRealRunChangesAndChangesNothing) {
  const auto folder = cli_test::Folder_Bytes(dir_);
  const Stat stat = Stat_Of("PUZZLES.FIL");
  for (const char* flag : {"-n", "--dry-run"}) {
    cli_test::Ran quiet = Run(Args({flag}));
    EXPECT_EQ(quiet.Status, 0) << quiet.Err;
    EXPECT_THAT(quiet.Out, ::testing::HasSubstr("dry run"));
  }
  std::vector<std::string> args = Args({"-n"});
  // -v makes both runs list their records, which Figures then compares.
  args.insert(args.begin(), "-v");
  cli_test::Ran dry = Run(args);
  ASSERT_EQ(dry.Status, 0) << dry.Err;
  // Checked after all three dry runs, so a change made by any of them shows.
  EXPECT_EQ(cli_test::Folder_Bytes(dir_), folder);
  EXPECT_TRUE(Stat_Of("PUZZLES.FIL") == stat);

  const std::string before = Get("PUZZLES.FIL");
  args = GetParam().Args;
  args.insert(args.begin(), "-v");
  cli_test::Ran real = Run(args);
  ASSERT_EQ(real.Status, 0) << real.Err;
  const auto [dry_count, dry_list] = Figures(dry.Out);
  const auto [real_count, real_list] = Figures(real.Out);
  EXPECT_EQ(dry_count, real_count);
  EXPECT_EQ(dry_list, real_list);
  EXPECT_EQ(static_cast<long>(real_list.size()), real_count);
  // And what did change: the whole records that differ at their place.
  const std::string after = Get("PUZZLES.FIL");
  long differ = 0;
  // Only whole records of the new file count. One that reaches past the old end counts as changed:
  // after 60 records and "short", 7565 bytes, record 60 would need 7686. Records dropped by a
  // shorter file are not counted.
  for (std::size_t k = 0; (k + 1) * 126 <= after.size(); ++k)
    if (before.size() < (k + 1) * 126 || before.compare(k * 126, 126, after, k * 126, 126) != 0)
      ++differ;
  EXPECT_EQ(real_count, differ);
  // Without this, a command that changed nothing would pass with zeros all round.
  EXPECT_GT(differ, 0);
}

// The names become part of the test names, so they must be unique and hold no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Commands, DryRunTest,
    ::testing::Values(Case{"Clean", {"clean"}, true},
                      Case{"SortByTitle", {"sort", "--by", "title"}, false},
                      Case{"SortByAuthorDamaged", {"sort", "--by", "author"}, true},
                      Case{
                          "ImportAppendDamaged", {"import", "puzzles", "in.csv", "--append"}, true},
                      Case{"ImportReplace", {"import", "puzzles", "in.csv", "--replace"}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
