// Find over a big file that holds no match, next to a plain sequential read
// of the same file in the same blocks (page cache warm): the search must
// cost little more than the reading.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tools/sample_data.h"
#include "common/record_search.h"
#include "players/player_file.h"
#include "puzzles/puzzle_file.h"

namespace {

namespace fs = std::filesystem;

struct SearchFiles {
  std::string dir, puzzles, players;
  SearchFiles() {
    char tmpl[] = "/tmp/krovnest-search-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    puzzles = dir + "/PUZZLES.FIL";
    players = dir + "/ZILVAR.USR";
  }
  ~SearchFiles() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
SearchFiles& Files() {
  static SearchFiles f;
  return f;
}

// The file of n records, made once and read once so the cache is warm.
const std::string& Made(bool puzzles, std::size_t n) {
  static std::size_t made_puzzles = 0, made_players = 0;
  std::size_t& made = puzzles ? made_puzzles : made_players;
  const std::string& path = puzzles ? Files().puzzles : Files().players;
  if (made != n) {
    std::string bytes = puzzles ? sample::Puzzle_Bytes(n, 1994) : sample::User_Bytes(n, 1994);
    if (!sample::Write_File(path, bytes)) std::abort();
    made = n;
  }
  return path;
}

// The data files are opened by name in the current folder.
RecordFileBase Open(bool puzzles, std::size_t n) {
  Made(puzzles, n);
  fs::current_path(Files().dir);
  RecordFileBase file(puzzles ? kPuzzleFileNames : kUserFileNames,
                      puzzles ? sizeof(PuzzleRecord) : sizeof(UserRecord));
  if (file.Open()) std::abort();
  return file;
}

// The blocks the search reads, read and nothing more.
void BM_SequentialRead(benchmark::State& state) {
  const bool puzzles = state.range(1) == 0;
  RecordFileBase file = Open(puzzles, static_cast<std::size_t>(state.range(0)));
  const int64_t count = file.Record_Count();
  const std::size_t per = (1u << 20) / file.Record_Size();
  std::vector<unsigned char> block(per * file.Record_Size());
  for (auto _ : state) {
    for (int64_t first = 0; first < count;) {
      std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count - first, per));
      if (file.Read_Records_At(first, block.data(), n)) std::abort();
      benchmark::DoNotOptimize(block.data());
      first += static_cast<int64_t>(n);
    }
  }
  state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(file.Record_Size()));
  (void)file.Close();
}

// Find from record 1 for a text no record holds: the whole file, once round.
void BM_FindNothing(benchmark::State& state) {
  const bool puzzles = state.range(1) == 0;
  RecordFileBase file = Open(puzzles, static_cast<std::size_t>(state.range(0)));
  const int64_t count = file.Record_Count();
  std::span<const SearchField> fields = puzzles ? std::span<const SearchField>(kPuzzleSearchFields)
                                                : std::span<const SearchField>(kUserSearchFields);
  for (auto _ : state) {
    int64_t found = 0;
    if (Find_Next(file, fields, "qqzzx", 0, found)) std::abort();
    if (found != -1) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(file.Record_Size()));
  (void)file.Close();
}

// {records, 0 puzzles / 1 players}
BENCHMARK(BM_SequentialRead)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FindNothing)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
