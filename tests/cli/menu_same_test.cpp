// list, clean and sort from the command line leave the same bytes as the
// menu picks on the same data, damaged records and a record cut short included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/sample_data.h"
#include "app/title.h"
#include "run.h"
#include "support/machine.h"
#include "support/menu_ops.h"
#include "support/players.h"
#include "support/puzzles.h"

namespace {

using testing_support::Menu_Ops;
using testing_support::MenuOp;

struct Same {
  const char* Pick;  // the menu pick's name in Menu_Ops
  std::vector<std::string> Args;
};

// The sample files with what real files collect: a length byte over its
// field's capacity, a blank and an odd author, and a record cut short.
std::string Damaged_Puzzles() {
  std::string b = sample::Puzzle_Bytes(300, 7);
  b += testing_support::Puzzle("PHRASE", std::string(50, 'Q'), std::string(60, 'a'), "??", "");
  b += testing_support::Puzzle("", "", "", "", "");
  b += testing_support::Puzzle("PERSON", "ZED", " Unknow Author", "01-01-95", "00:00:00");
  b[5 * 126 + 21] = static_cast<char>(200);  // the text's length byte past 50
  return b + std::string(40, 'T');
}

std::string Damaged_Players() {
  std::string b = sample::User_Bytes(60, 7);
  b += testing_support::User(std::string(35, 'N'), -2147483648, "??", "");
  b[3 * 200] = static_cast<char>(99);  // a name's length byte past 35
  return b + std::string(77, 'U');
}

class MenuSameTest : public testing_support::FolderTest,
                     public ::testing::WithParamInterface<Same> {};

TEST_P(MenuSameTest, CommandLeavesTheMenuPicksBytes) {
  const Same& same = GetParam();
  const MenuOp* op = nullptr;
  for (const auto& o : Menu_Ops())
    if (std::string(o.Name) == same.Pick) op = &o;
  ASSERT_NE(op, nullptr);
  const std::string puzzles = Damaged_Puzzles(), players = Damaged_Players();

  // The menu, in this test's folder.
  Write_File("PUZZLES.FIL", puzzles);
  Write_File("ZILVAR.USR", players);
  Draw_Title_Screen();
  testing_support::PickResult menu = testing_support::Run_Pick(machine(), *op, 1);
  ASSERT_TRUE(menu.Exhausted && menu.At_Menu) << menu.Unexpected;
  std::string watched = testing_support::Watched_Name(op->Watch);
  ASSERT_EQ(menu.After.size(), 1u);
  // The menu told of the record cut short.
  EXPECT_TRUE(menu.Seen(0, "cut short")) << watched;

  // The command line, in a folder of its own with the same files.
  auto other = dir_ / "cli";
  std::filesystem::create_directory(other);
  cli_test::Put_Path(other / "PUZZLES.FIL", puzzles);
  cli_test::Put_Path(other / "ZILVAR.USR", players);
  cli_test::Ran r = cli_test::Run_Krovnest(dir_, [&] {
    std::vector<std::string> a{"-C", other.string()};
    a.insert(a.end(), same.Args.begin(), same.Args.end());
    return a;
  }());
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "");  // quiet on success
  EXPECT_NE(r.Err.find("cut short ("), std::string::npos) << r.Err;
  EXPECT_EQ(cli_test::Slurp_Path(other / watched), menu.After[0]) << watched;
  EXPECT_EQ(op->Expect(op->Watch == testing_support::Watched::Users ||
                               op->Watch == testing_support::Watched::UserListing
                           ? players
                           : puzzles),
            menu.After[0]);
  // Nothing else is left in the folder.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(other))
    names.insert(e.path().filename().string());
  // Beside the undo record of a rebuild, which both leave alike.
  names.erase("PUZZLES.UND");
  names.erase("ZILVAR.UND");
  std::set<std::string> want{"PUZZLES.FIL", "ZILVAR.USR"};
  want.insert(watched);
  EXPECT_EQ(names, want);
}

INSTANTIATE_TEST_SUITE_P(Picks, MenuSameTest,
                         ::testing::Values(Same{"PrintPuzzles", {"list", "puzzles"}},
                                           Same{"PrintUsers", {"list", "players"}},
                                           Same{"CleanPuzzles", {"clean"}},
                                           Same{"SortByTitle", {"sort", "--by", "title"}},
                                           Same{"SortByType", {"sort", "--by", "type"}},
                                           Same{"SortByAuthor", {"sort", "--by", "author"}},
                                           Same{"SortByDate", {"sort", "--by", "date"}}),
                         [](const auto& info) { return std::string(info.param.Pick); });

// A listing to another file or to standard output holds the same text.
TEST_F(MenuSameTest, ListingToAFileOrStandardOutputIsTheSameText) {
  Write_File("PUZZLES.FIL", Damaged_Puzzles());
  Write_File("ZILVAR.USR", Damaged_Players());
  for (const char* kind : {"puzzles", "players"}) {
    std::string name = std::string(kind) == "puzzles" ? "PUZZLES.TXT" : "ZILVUSER.TXT";
    cli_test::Ran made = cli_test::Run_Krovnest(dir_, {"list", kind});
    ASSERT_EQ(made.Status, 0) << made.Err;
    std::string listing = Read_File(name);
    ASSERT_FALSE(listing.empty());
    cli_test::Ran to_stdout = cli_test::Run_Krovnest(dir_, {"list", kind, "-o", "-"});
    EXPECT_EQ(to_stdout.Status, 0);
    EXPECT_EQ(to_stdout.Out, listing);
    std::filesystem::create_directory(dir_ / "sub");
    cli_test::Ran to_file =
        cli_test::Run_Krovnest(dir_ / "sub", {"-C", dir_.string(), "list", kind, "-o", "x.txt"});
    EXPECT_EQ(to_file.Status, 0) << to_file.Err;
    // -o is where krovnest was started, not the data folder.
    EXPECT_EQ(cli_test::Slurp_Path(dir_ / "sub" / "x.txt"), listing);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "sub"),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// -o naming something other than a regular file writes to it as it is: a
// named pipe stays a pipe (renaming over /dev/null once put a plain file
// there), and a folder is refused.
TEST_F(MenuSameTest, ListingIntoAPipeWritesThroughItAndAFolderIsRefused) {
  Write_File("PUZZLES.FIL", Damaged_Puzzles());
  ASSERT_EQ(cli_test::Run_Krovnest(dir_, {"list", "puzzles"}).Status, 0);
  const std::string listing = Read_File("PUZZLES.TXT");
  const std::filesystem::path pipe = dir_ / "listing.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Held open for writing too, so the reader never waits for a writer that
  // does not come: it sees the end once both are closed.
  int held = ::open(pipe.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  std::string got;
  std::thread reader([&] { got = cli_test::Slurp_Path(pipe); });
  cli_test::Ran ran = cli_test::Run_Krovnest(dir_, {"list", "puzzles", "-o", pipe.string()});
  ::close(held);
  reader.join();
  EXPECT_EQ(ran.Status, 0) << ran.Err;
  EXPECT_EQ(got, listing);
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            3);  // PUZZLES.FIL, PUZZLES.TXT, the pipe: no temporary left

  std::filesystem::create_directory(dir_ / "folder");
  ran = cli_test::Run_Krovnest(dir_, {"list", "puzzles", "-o", (dir_ / "folder").string()});
  EXPECT_EQ(ran.Status, 3);
  EXPECT_NE(ran.Err.find("Is a directory"), std::string::npos) << ran.Err;
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "folder"));
}

}  // namespace
