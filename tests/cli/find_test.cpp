// krovnest find through the real binary: the matching records, any case,
// within each field's capacity; status 1 when none matches.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run.h"
#include "support/players.h"
#include "support/puzzles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Puzzle;
using testing_support::User;

using FindCommandTest = cli_test::CommandFolderTest;

TEST_F(FindCommandTest, PrintsTheMatchingPuzzlesAndTheirTexts) {
  std::string damaged = Puzzle("DAMAGED", "X", "Y", "07-07-77");
  // Byte 0 is the type's length byte, and the text's own length byte stands at offset 21, so a
  // type holds at most 20 characters. A length of 255 would run past the whole 126-byte record.
  damaged[0] = static_cast<char>(255);  // trusted, the type would reach the date
  // "quiet" is in record 1's text and in record 3's author alone, so the numbers printed must be
  // places in the file, 1 and 3, not a count of matches.
  Put("PUZZLES.FIL", Puzzle("ANIMAL", "THE QUIET MOUSE", "Ann") + Puzzle("PLACE", "PARIS", "Bob") +
                         Puzzle("THING", "A MOUSE TRAP", "quiet Carl") + damaged);
  auto r = Run({"find", "puzzles", "quiet"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "1\tANIMAL\tTHE QUIET MOUSE\tAnn\n3\tTHING\tA MOUSE TRAP\tquiet Carl\n");

  r = Run({"find", "puzzles", "Mouse", "--json"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  auto j = nlohmann::json::parse(r.Out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["record"], 1);
  EXPECT_EQ(j[1]["record"], 3);
  EXPECT_EQ(j[1]["text"], "A MOUSE TRAP");
  EXPECT_EQ(j[1]["author"], "quiet Carl");

  // "07-07" stands in the damaged record's date: finding it would mean the type was read past its
  // capacity.
  for (const char* nothing : {"07-07", "nowhere"}) {
    r = Run({"find", "puzzles", nothing});
    EXPECT_EQ(r.Status, 1) << nothing;
    EXPECT_EQ(r.Out, "") << nothing;
    r = Run({"find", "puzzles", nothing, "--json"});
    EXPECT_EQ(r.Status, 1) << nothing;
    // No match still prints an empty array, so a caller can parse the output whatever the status.
    EXPECT_EQ(nlohmann::json::parse(r.Out), nlohmann::json::array()) << nothing;
  }
}

TEST_F(FindCommandTest, PlayersByNameAndTheErrors) {
  Put("ZILVAR.USR", User("Vera Stroud", 10) + User("Sam", 20, "01-01-94"));
  auto r = Run({"find", "players", "STROUD"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "1\tVera Stroud\n");
  // Dates are not looked in.
  EXPECT_EQ(Run({"find", "players", "01-01"}).Status, 1);
  // A missing search text and an unknown kind both give 2, distinct from 1 for no match.
  EXPECT_EQ(Run({"find", "players"}).Status, 2);
  EXPECT_EQ(Run({"find", "nothing", "x"}).Status, 2);
  fs::remove(dir_ / "ZILVAR.USR");
  r = Run({"find", "players", "x"});
  EXPECT_EQ(r.Status, 3);  // could not, not "matched nothing"
  EXPECT_NE(r.Err.find("no ZILVAR.USR here"), std::string::npos) << r.Err;
}

}  // namespace
