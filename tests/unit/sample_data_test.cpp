// The sample data are the same bytes for a seed whichever compiler built
// the tool: tests pick seeds for what their records hold.
#include "../../tools/sample_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads a string stored as a length byte followed by its characters. The cast to uint8_t keeps a
// length above 127 from going negative where char is signed.
std::string Text(const std::string& bytes, std::size_t at) {
  return bytes.substr(at + 1, static_cast<uint8_t>(bytes[at]));
}

TEST(SampleData, TheSameSeedGivesTheSameRecordsEverywhere) {
  const std::string puzzles = sample::Puzzle_Bytes(3, 7);
  ASSERT_EQ(puzzles.size(), 3 * sample::kPuzzleSize);
  struct Puzzle {
    const char *type, *text, *by, *date, *time;
  } want[] = {
      {"TV SHOW", "COUNTING THE MEADOW AT THE ATTIC ON A ENDLESS NIGH", "ansiAnnie", "09-02-01",
       "21:42:16"},
      {"TTTTTTTTTTTTTTTTTTTT", "THE PURPLE RAILWAY", "Quinn Rook", "12-25-93", "15:29:38"},
      {"Place", "PURPLE TURNIP AND COPPER SCARECROW", "milo Vane", "08-28-00", "13:33:58"},
  };
  for (std::size_t n = 0; n < 3; ++n) {
    // Records lie end to end, and the offsets added below point at the length bytes. From 21 to 72
    // there is room for one length byte and 50 characters, which is why the first text ends in
    // NIGH.
    const std::size_t r = n * sample::kPuzzleSize;
    EXPECT_EQ(Text(puzzles, r), want[n].type) << n;
    EXPECT_EQ(Text(puzzles, r + 21), want[n].text) << n;
    EXPECT_EQ(Text(puzzles, r + 72), want[n].by) << n;
    EXPECT_EQ(Text(puzzles, r + 108), want[n].date) << n;
    EXPECT_EQ(Text(puzzles, r + 117), want[n].time) << n;
  }
  const std::string users = sample::User_Bytes(2, 7);
  EXPECT_EQ(Text(users, 0), "Rosa Barrow");
  EXPECT_EQ(Text(users, 40), "04-22-97");
  EXPECT_EQ(Text(users, 49), "20:42:24");
  // The second user starts at 200, so its fields sit at 200 + 0, 200 + 40 and 200 + 49.
  EXPECT_EQ(Text(users, 200), "Lord Ratio");
  EXPECT_EQ(Text(users, 240), "09-22-97");
  EXPECT_EQ(Text(users, 249), "05:38:04");
}

}  // namespace
