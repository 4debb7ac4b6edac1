// The sort engine on the pool: the same order whether helpers can be had or
// not (a machine that cannot start a thread still sorts).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../../tools/sample_data.h"
#include "platform/threads.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort_engine.h"

namespace {

std::string Sorted(std::string file, SortKey key) {
  const std::size_t n = file.size() / sizeof(PuzzleRecord);
  SortEngine engine(reinterpret_cast<const PuzzleRecord*>(file.data()), n, key);
  if (!engine.Allocate()) return {};
  engine.Take_All_Keys();
  engine.Sort_Prefixes();
  std::string out;
  FileError e = engine.Write_In_Order([&](const void* data, std::size_t bytes) {
    out.append(static_cast<const char*>(data), bytes);
    return FileError{};
  });
  EXPECT_FALSE(e) << e.What();
  EXPECT_FALSE(engine.Abandoned());
  return out;
}

TEST(SortEngineThreadsTest, TheSameOrderWithoutHelpers) {
  // Large enough for the engine's helpers (sorting and gathering).
  const std::string file = sample::Puzzle_Bytes(120000, 5);
  for (SortKey key : {SortKey::Title, SortKey::Type, SortKey::Author, SortKey::Date}) {
    const std::string with = Sorted(file, key);
    platform::Set_No_Helpers(true);
    const std::string without = Sorted(file, key);
    platform::Set_No_Helpers(false);
    ASSERT_EQ(with.size(), file.size());
    EXPECT_TRUE(with == without) << "key " << static_cast<int>(key);
  }
}

}  // namespace
