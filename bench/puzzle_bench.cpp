// Speed and memory of the puzzle file's rebuilds, each next to the plain
// work it cannot avoid: the crash-safe copy (read the file, write it to a
// temporary file, flush, rename) for the sort and the clean-up, and one
// buffered write loop of the same bytes for the listing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../tests/support/list_insertion.h"
#include "../tools/sample_data.h"
#include "app/startup.h"
#include "common/short_string.h"
#include "platform/pc.h"
#include "platform/scripted.h"
#include "puzzles/cleanup.h"
#include "puzzles/listing.h"
#include "puzzles/puzzle_file.h"
#include "puzzles/sort.h"
#include "puzzles/sort_engine.h"

// ---- Heap accounting: live bytes and their high-water mark ----
namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
void Note(long long delta) {
  long long now = g_live.fetch_add(delta) + delta;
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
void* Take(std::size_t n) {
  // A size header in front, so delete knows what it gives back.
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  Note(static_cast<long long>(n));
  return static_cast<char*>(p) + 16;
}
void Give(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  Note(-static_cast<long long>(*reinterpret_cast<std::size_t*>(base)));
  std::free(base);
}
}  // namespace

void* operator new(std::size_t n) {
  return Take(n);
}
void* operator new[](std::size_t n) {
  return Take(n);
}
void operator delete(void* p) noexcept {
  Give(p);
}
void operator delete[](void* p) noexcept {
  Give(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Give(p);
}

namespace {

namespace fs = std::filesystem;

// A folder to work in, and the machine the program's functions need. Other
// benchmarks in this binary install machines and folders of their own, so
// each of these takes its own back before it starts.
struct BenchRoom {
  platform::ScriptedBackend machine{true, false};
  fs::path dir;
  BenchRoom() {
    char tmpl[] = "/tmp/krovnest-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
  }
  ~BenchRoom() {
    if (platform::Current_Backend() == &machine) platform::Install_Backend(nullptr);
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(dir, ec);
  }
};
BenchRoom& Room() {
  static BenchRoom room;
  if (platform::Current_Backend() != &room.machine) {
    platform::Install_Backend(&room.machine);
    Start_Up();
  }
  if (fs::current_path() != room.dir) fs::current_path(room.dir);
  return room;
}

const std::string& Puzzles(std::size_t n) {
  static std::map<std::size_t, std::string> made;
  auto it = made.find(n);
  if (it == made.end()) it = made.emplace(n, sample::Puzzle_Bytes(n, 1994)).first;
  return it->second;
}

// A fresh PUZZLES.FIL, on disk before the clock runs, so no timed part
// pays for writing back what the set-up left dirty.
void Put_Puzzle_File(std::size_t n) {
  Room();
  if (!sample::Write_File("PUZZLES.FIL", Puzzles(n))) std::abort();
  ::sync();
}

void Must(bool ok) {
  if (!ok) std::abort();
}

// Read the file, write it whole to a temporary file, flush, rename over.
void Crash_Safe_Copy() {
  int in = ::open("PUZZLES.FIL", O_RDONLY);
  ::unlink("PUZZLES.TMP");
  int out = ::open("PUZZLES.TMP", O_WRONLY | O_CREAT | O_EXCL, 0644);
  Must(in >= 0 && out >= 0);
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    Must(n >= 0);
    if (n == 0) break;
    Must(::write(out, buf.data(), static_cast<std::size_t>(n)) == n);
  }
  Must(::fsync(out) == 0);
  ::close(out);
  ::close(in);
  Must(::rename("PUZZLES.TMP", "PUZZLES.FIL") == 0);
  int d = ::open(".", O_RDONLY | O_DIRECTORY);
  ::fsync(d);
  ::close(d);
}

// The limit of the in-place guarantee when every byte changes: the old
// bytes read and written whole to a journal, flushed with its folder, the
// new bytes written over the file, flushed, the journal removed and the
// folder flushed.
void Journaled_In_Place() {
  int in = ::open("PUZZLES.FIL", O_RDWR);
  int jnl = ::open("PUZZLES.JNL", O_WRONLY | O_CREAT | O_EXCL, 0644);
  Must(in >= 0 && jnl >= 0);
  std::vector<char> buf(1 << 20);
  for (off_t at = 0;;) {
    ssize_t n = ::pread(in, buf.data(), buf.size(), at);
    Must(n >= 0);
    if (n == 0) break;
    Must(::write(jnl, buf.data(), static_cast<std::size_t>(n)) == n);
    at += n;
  }
  Must(::fsync(jnl) == 0);
  ::close(jnl);
  int d = ::open(".", O_RDONLY | O_DIRECTORY);
  ::fsync(d);
  for (off_t at = 0;;) {
    ssize_t n = ::pread(in, buf.data(), buf.size(), at);
    Must(n >= 0);
    if (n == 0) break;
    Must(::pwrite(in, buf.data(), static_cast<std::size_t>(n), at) == n);
    at += n;
  }
  Must(::fsync(in) == 0);
  ::close(in);
  Must(::unlink("PUZZLES.JNL") == 0);
  ::fsync(d);
  ::close(d);
}

void BM_JournaledInPlaceLimit(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Put_Puzzle_File(static_cast<std::size_t>(state.range(0)));
    state.ResumeTiming();
    Journaled_In_Place();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 126);
}
BENCHMARK(BM_JournaledInPlaceLimit)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CrashSafeCopy(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Put_Puzzle_File(static_cast<std::size_t>(state.range(0)));
    state.ResumeTiming();
    Crash_Safe_Copy();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 126);
}
BENCHMARK(BM_CrashSafeCopy)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Resident memory, from /proc: the current size and the high-water mark,
// which writing 5 to clear_refs sets back to the current size.
long long Status_Kb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long long kb = -1;
  std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::atoll(line + n + 1);
  std::fclose(f);
  return kb;
}
long long Reset_Peak_Rss() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return Status_Kb("VmRSS");
}

struct Peak {
  long long heap_before = 0;
  long long rss_before = 0;
  void Start() {
    heap_before = g_live.load();
    g_peak.store(heap_before);
    rss_before = Reset_Peak_Rss();
  }
  // Heap taken on top of what was there, and resident memory (the records
  // the sort holds are mapped, not from the heap) on top of the file's size.
  void Report(benchmark::State& state) const {
    double file_mb = static_cast<double>(state.range(0)) * 126 / (1 << 20);
    state.counters["file_MB"] = file_mb;
    state.counters["heap_MB"] = static_cast<double>(g_peak.load() - heap_before) / (1 << 20);
    long long hwm = Status_Kb("VmHWM");
    if (hwm >= 0 && rss_before >= 0) {
      double rss_mb = static_cast<double>(hwm - rss_before) / 1024;
      state.counters["rss_MB"] = rss_mb;
      state.counters["rss_over_file_MB"] = rss_mb - file_mb;
    }
  }
};

void BM_Sort(benchmark::State& state) {
  const auto key = static_cast<SortKey>(state.range(1));
  Peak peak;
  for (auto _ : state) {
    state.PauseTiming();
    Put_Puzzle_File(static_cast<std::size_t>(state.range(0)));
    peak.Start();
    state.ResumeTiming();
    Sort_Puzzle_File(key);
  }
  peak.Report(state);
}
BENCHMARK(BM_Sort)
    ->ArgsProduct({{1000, 10000, 20000, 100000, 1000000}, {0, 1, 2, 3}})
    ->ArgNames({"records", "key"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The sort engine alone, on records already in memory and handed out to a
// buffer: what the sort costs beyond reading and writing the file.
void BM_SortEngine(benchmark::State& state) {
  const std::string& file = Puzzles(static_cast<std::size_t>(state.range(0)));
  const auto key = static_cast<SortKey>(state.range(1));
  const std::size_t n = file.size() / sizeof(PuzzleRecord);
  std::vector<PuzzleRecord> records(n);
  std::string out(file.size(), '\0');
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(records.data(), file.data(), file.size());
    state.ResumeTiming();
    SortEngine engine(records.data(), n, key);
    Must(engine.Allocate());
    engine.Take_Keys(0, n);
    engine.Sort_Prefixes();
    std::size_t at = 0;
    Must(!engine.Write_In_Order([&](const void* data, std::size_t bytes) {
      std::memcpy(out.data() + at, data, bytes);
      at += bytes;
      return FileError{};
    }));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SortEngine)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1, 2, 3}})
    ->ArgNames({"records", "key"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ListInsertion(benchmark::State& state) {
  const std::string& file = Puzzles(static_cast<std::size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out = testing_support::List_Insertion_Sort(file, SortKey::Title);
    benchmark::DoNotOptimize(out.data());
  }
  // The same bytes as the real sort, or the figures mean nothing.
  Put_Puzzle_File(static_cast<std::size_t>(state.range(0)));
  Sort_Puzzle_File(SortKey::Title);
  std::FILE* f = std::fopen("PUZZLES.FIL", "rb");
  std::string sorted(file.size(), '\0');
  Must(f && std::fread(sorted.data(), 1, sorted.size(), f) == sorted.size());
  std::fclose(f);
  state.counters["identical"] = sorted == out ? 1 : 0;
}
BENCHMARK(BM_ListInsertion)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CleanUp(benchmark::State& state) {
  Peak peak;
  for (auto _ : state) {
    state.PauseTiming();
    Put_Puzzle_File(static_cast<std::size_t>(state.range(0)));
    peak.Start();
    state.ResumeTiming();
    Clean_Puzzles();
  }
  peak.Report(state);
}
BENCHMARK(BM_CleanUp)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The clean-up's work on each record, on records already in memory.
void BM_CleanRecords(benchmark::State& state) {
  const std::string& file = Puzzles(static_cast<std::size_t>(state.range(0)));
  std::vector<PuzzleRecord> records(file.size() / sizeof(PuzzleRecord));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(records.data(), file.data(), file.size());
    state.ResumeTiming();
    for (PuzzleRecord& r : records) Clean_Puzzle_Record(r);
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_CleanRecords)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor's delete: the file rebuilt without the middle record.
void BM_DeletePuzzle(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Put_Puzzle_File(n);
    PuzzleFile file(kPuzzleFileNames);
    Must(!file.Open());
    state.ResumeTiming();
    Must(!file.Rewrite_Via_Temp([](PuzzleRecord&) {}, static_cast<int64_t>(n / 2)));
    state.PauseTiming();
    (void)file.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeletePuzzle)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PrintPuzzles(benchmark::State& state) {
  Put_Puzzle_File(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink("PUZZLES.TXT");  // no overwrite question
    ::sync();
    state.ResumeTiming();
    Print_Puzzles();
  }
  struct stat st;
  Must(::stat("PUZZLES.TXT", &st) == 0);
  state.counters["listing_MB"] = static_cast<double>(st.st_size) / (1 << 20);
}
BENCHMARK(BM_PrintPuzzles)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// As many bytes as the listing of that many records, in one buffered loop.
void BM_BufferedWrite(benchmark::State& state) {
  Put_Puzzle_File(static_cast<std::size_t>(state.range(0)));
  ::unlink("PUZZLES.TXT");
  Print_Puzzles();
  struct stat st;
  Must(::stat("PUZZLES.TXT", &st) == 0);
  const std::size_t total = static_cast<std::size_t>(st.st_size);
  std::vector<char> buf(1 << 20, 'x');
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink("PLAIN.TXT");
    ::sync();
    state.ResumeTiming();
    int fd = ::open("PLAIN.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Must(fd >= 0);
    for (std::size_t done = 0; done < total;) {
      std::size_t n = std::min(buf.size(), total - done);
      Must(::write(fd, buf.data(), n) == static_cast<ssize_t>(n));
      done += n;
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}
BENCHMARK(BM_BufferedWrite)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
