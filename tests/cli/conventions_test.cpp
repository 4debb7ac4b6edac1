// What a script relies on: exit statuses it can tell apart, help and usage
// that say what works where, mistyped names named with the nearest one,
// -q and -V as other tools have them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../tools/sample_data.h"
#include "run.h"
#include "support/game_node.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Each test begins with both data files in place in dir_, so a failing status comes from what the
// test itself did and not from an empty folder.
class ConventionsTest : public cli_test::CommandFolderTest {
 protected:
  void SetUp() override {
    CommandFolderTest::SetUp();
    Put("PUZZLES.FIL", sample::Puzzle_Bytes(6, 3));
    Put("ZILVAR.USR", sample::User_Bytes(4, 5));
  }
};

// Input has a default so that rows without standard input can leave it out. What labels the row in
// a failure message.
struct Row {
  const char* What;
  std::vector<std::string> Args;
  int Status;
  std::string Input = {};
};

// One row a meaning: done, no, usage, could not; in use has a node of its own.
TEST_F(ConventionsTest, EachExitStatusMeansOneThing) {
  Put("bad.csv", "type,text,author,date,time\r\nA,B\r\n");
  // No row below reads cut.fil. It waits for the check further down, which needs a file whose end
  // is not a whole record: two records and then three stray bytes.
  Put("cut.fil", sample::Puzzle_Bytes(2, 1) + "xyz");
  const std::vector<Row> rows = {
      {"done", {"list", "puzzles", "-o", "-"}, 0},
      {"no: find matched nothing", {"find", "puzzles", "no such text anywhere"}, 1},
      {"usage", {"sort"}, 2},
      {"usage: unknown option", {"list", "puzzles", "--frob"}, 2},
      {"could not: a folder missing", {"-C", "no-such-folder", "list", "puzzles"}, 3},
      {"could not: an input refused", {"import", "puzzles", "bad.csv", "--append"}, 3},
      {"could not: an input missing", {"import", "puzzles", "none.csv", "--append"}, 3},
  };
  // The rows share one folder and run in order, so a row must not spoil it for the next. The
  // failing imports name --append, yet are expected to be refused.
  for (const Row& row : rows) {
    cli_test::Ran r = cli_test::Run_Krovnest(dir_, row.Args, {}, row.Input);
    EXPECT_EQ(r.Status, row.Status) << row.What << "\n" << r.Err;
  }
  // check: nothing odd is 0, something odd is 1, a file missing is found, not failed.
  EXPECT_EQ(Run({"check"}).Status, 0) << Run({"check"}).Out;
  // The rename replaces the good PUZZLES.FIL, so the check that expects 0 has to come before it.
  // From here on the folder holds the damaged copy.
  fs::rename(dir_ / "cut.fil", dir_ / "PUZZLES.FIL");
  EXPECT_EQ(Run({"check", "puzzles"}).Status, 1);
  // With the file gone, list has nothing to read and gives 3, which a script can tell from the 1
  // that check gave for damage.
  fs::remove(dir_ / "PUZZLES.FIL");
  EXPECT_EQ(Run({"list", "puzzles"}).Status, 3);
}

TEST_F(ConventionsTest, ALockHeldPastTheWaitIsInUse) {
  testing_support::GameNode node((dir_ / "PUZZLES.FIL").string());
  ASSERT_TRUE(node.Opened());
  // Both steps are asserted, since without a lock really held the commands would simply succeed
  // and the statuses below would say nothing. The range is 126 bytes from 0, the size of one
  // record.
  ASSERT_TRUE(node.Hold_Lock(F_WRLCK, 0, 126));
  // The first list spells out its type because the loop deduces the element type from it; bare
  // braces throughout would not compile. A wait of 0 keeps the test from sitting out a longer one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--wait", "0", "sort", "--by", "title"},
        {"--wait", "0", "find", "puzzles", "x"},
        {"--wait", "0", "check", "puzzles"}}) {
    cli_test::Ran r = Run(args);
    // args[2] is the command word, as "--wait" and "0" come before it.
    EXPECT_EQ(r.Status, 4) << args[2] << "\n" << r.Out << r.Err;
  }
}

TEST_F(ConventionsTest, HelpSaysWhatWorksWhere) {
  EXPECT_EQ(Run({"help"}).Out, Run({"--help"}).Out);
  EXPECT_EQ(Run({"-V"}).Out, Run({"--version"}).Out);
  struct Help {
    const char* Command;
    const char* Usage;
    bool Wait;
  };
  // Usage is matched as a prefix. The export row stops before its options and so leaves them open,
  // while the init row ends in a newline and so pins the whole line.
  for (const Help& h : std::vector<Help>{
           {"list", "Usage: krovnest [-C DIR] list puzzles|players [-o FILE|-] [-v|-q]", true},
           {"clean", "Usage: krovnest [-C DIR] clean [-n] [-v|-q]", true},
           {"sort", "Usage: krovnest [-C DIR] sort --by FIELD [-n] [-v|-q]", true},
           {"check", "Usage: krovnest [-C DIR] check [puzzles|players] [--json] [-v|-q]", true},
           {"export", "Usage: krovnest [-C DIR] export puzzles|players", true},
           {"import", "Usage: krovnest [-C DIR] import puzzles|players FILE|- --append|--replace",
            true},
           {"find", "Usage: krovnest [-C DIR] find puzzles|players TEXT [--json] [-v|-q]", true},
           {"init", "Usage: krovnest [-C DIR] init [-v|-q]\n", false},
           {"undo", "Usage: krovnest [-C DIR] undo puzzles|players [-v|-q]", true},
       }) {
    SCOPED_TRACE(h.Command);
    cli_test::Ran r = Run({"help", h.Command});
    EXPECT_EQ(r.Status, 0);
    // Both ways of asking must print the same text, so the checks that follow hold for either.
    EXPECT_EQ(r.Out, Run({h.Command, "--help"}).Out);
    EXPECT_THAT(r.Out, StartsWith(h.Usage));
    for (const char* option : {"-C DIR", "-v, --verbose", "-q, --quiet", "-h, --help"})
      EXPECT_THAT(r.Out, HasSubstr(option));
    // Only init has Wait false, and there the option must be absent, not merely undocumented in
    // the usage line.
    if (h.Wait)
      EXPECT_THAT(r.Out, HasSubstr("--wait SECONDS"));
    else
      EXPECT_THAT(r.Out, Not(HasSubstr("--wait")));
    // The parser's own notation stays out of it.
    EXPECT_THAT(r.Out, Not(HasSubstr("REQUIRED")));
    EXPECT_THAT(r.Out, Not(HasSubstr("{")));
  }
  std::string sort = Run({"help", "sort"}).Out;
  EXPECT_THAT(sort, HasSubstr("title, type, author or date"));
  // The first and last places are equal only when the word occurs once. Both would also be equal
  // if it were missing, which the line above rules out.
  EXPECT_EQ(sort.find("title"), sort.rfind("title")) << "the values once:\n" << sort;
  EXPECT_THAT(Run({"help", "import"}).Out, HasSubstr("One of --append and --replace is needed."));
}

TEST_F(ConventionsTest, MistypedNamesAreNamedWithTheNearest) {
  // Messages are matched as substrings, so the xyzzy row ends in a newline: a suggestion added
  // after the name would break the match. The "--bye=title" row expects the option's name alone,
  // without its value.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"sort", "--bye", "title"}, "unknown option '--bye' (did you mean '--by'?)"},
      {{"sort", "--bye=title"}, "unknown option '--bye' (did you mean '--by'?)"},
      {{"export", "puzzles", "--fromat", "json"},
       "unknown option '--fromat' (did you mean '--format'?)"},
      {{"--verbsoe", "clean"}, "unknown option '--verbsoe' (did you mean '--verbose'?)"},
      {{"lsit", "puzzles"}, "unknown command 'lsit' (did you mean 'list'?)"},
      {{"improt"}, "unknown command 'improt' (did you mean 'import'?)"},
      {{"xyzzy"}, "unknown command 'xyzzy'\n"},
      {{"help", "sotr"}, "no command 'sotr' (did you mean 'sort'?)"},
      {{"sort", "--by", "titel"},
       "--by is title, type, author or date, not 'titel' (did you mean 'title'?)"},
      {{"list", "plyers"},
       "the file is puzzles or players, not 'plyers' (did you mean 'players'?)"},
      {{"sort", "--by"}, "option '--by' needs a value"},
      {{"-v", "-q", "clean"}, "-v and -q say opposite things"},
  };
  // Every case is a usage error and gives 2, whether the slip is in an option, a command, a value
  // or a pair that conflicts.
  for (const auto& [args, message] : cases) {
    cli_test::Ran r = Run(args);
    EXPECT_EQ(r.Status, 2) << args[0];
    EXPECT_THAT(r.Err, HasSubstr("krovnest: " + message)) << r.Err;
  }
}

// -q: what went wrong and nothing else; the error itself still says why.
TEST_F(ConventionsTest, QuietLeavesOnlyErrors) {
  // The stray bytes give sort something to warn about while it still succeeds, so the loud run
  // shows the warning that -q is meant to hold back.
  Put("PUZZLES.FIL", sample::Puzzle_Bytes(3, 2) + "cut");
  cli_test::Ran loud = Run({"sort", "--by", "title"});
  EXPECT_EQ(loud.Status, 0);
  EXPECT_THAT(loud.Err, HasSubstr("cut short"));
  cli_test::Ran quiet = Run({"-q", "sort", "--by", "title"});
  EXPECT_EQ(quiet.Status, 0);
  EXPECT_EQ(quiet.Err, "");
  EXPECT_EQ(quiet.Out, "");
  // The folder for the output does not exist, so the run fails even though the puzzles can be
  // read. StartsWith also shows that nothing is printed ahead of the error.
  cli_test::Ran failed = Run({"-q", "list", "puzzles", "-o", "no/such/dir/x.txt"});
  EXPECT_EQ(failed.Status, 3);
  EXPECT_THAT(failed.Err, StartsWith("krovnest: "));
}

}  // namespace
