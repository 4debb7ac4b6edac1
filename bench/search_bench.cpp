// Find over a big file that holds no match, next to a plain sequential read
// of the same file in the same blocks (page cache warm): the search must
// cost little more than the reading (at most 1.5 times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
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
void Read_All(RecordFileBase& file, std::vector<unsigned char>& block) {
  const int64_t count = file.Record_Count();
  const std::size_t per = block.size() / file.Record_Size();
  for (int64_t first = 0; first < count;) {
    std::size_t n = static_cast<std::size_t>(std::min<int64_t>(count - first, per));
    if (file.Read_Records_At(first, block.data(), n)) std::abort();
    benchmark::DoNotOptimize(block.data());
    first += static_cast<int64_t>(n);
  }
}

// Texts no record holds, 2 to 20 bytes: rare letters, and common ones with
// spaces (which let more records past the filter).
constexpr const char* kMisses[] = {"qqzzx",
                                   "qz",
                                   "ts",
                                   "ten",
                                   "rate",
                                   "hose at",
                                   "the tale",
                                   "tones on a tin",
                                   "a tension at the sea"};

// Find from record 1 for a text no record holds (the whole file, once
// round), each time right after a sequential read of the same file, so that
// both see the same load on the machine. The time is the Find's; read_ms and
// find_ms are the fastest of each, ratio is find_ms / read_ms.
void BM_FindBesideRead(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const bool puzzles = state.range(1) == 0;
  RecordFileBase file = Open(puzzles, static_cast<std::size_t>(state.range(0)));
  const char* text = kMisses[state.range(2)];
  std::span<const SearchField> fields = puzzles ? std::span<const SearchField>(kPuzzleSearchFields)
                                                : std::span<const SearchField>(kUserSearchFields);
  std::vector<unsigned char> block((1u << 20) / file.Record_Size() * file.Record_Size());
  double read = 1e9, find = 1e9;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Read_All(file, block);
    const auto t1 = Clock::now();
    int64_t found = 0;
    if (Find_Next(file, fields, text, 0, found)) std::abort();
    if (found != -1) std::abort();
    const auto t2 = Clock::now();
    read = std::min(read, std::chrono::duration<double>(t1 - t0).count());
    find = std::min(find, std::chrono::duration<double>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["read_ms"] = read * 1e3;
  state.counters["find_ms"] = find * 1e3;
  state.counters["ratio"] = find / read;
  state.SetLabel(text);
  (void)file.Close();
}

// {records, 0 puzzles / 1 players, text}
BENCHMARK(BM_FindBesideRead)
    ->ArgsProduct({{1'000'000}, {0, 1}, benchmark::CreateDenseRange(0, std::size(kMisses) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
