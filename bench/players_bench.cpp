// The player file's long operations on large files: the listing and the
// rebuild of a delete.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "../tools/sample_data.h"
#include "app/startup.h"
#include "platform/scripted.h"
#include "players/listing.h"
#include "players/player_file.h"

namespace {

namespace fs = std::filesystem;

// A scripted machine in a fresh folder for one benchmark run.
class BenchFolder {
 public:
  // The old path is saved before the switch so the destructor can go back, and the backend is
  // installed before Start_Up runs on it.
  BenchFolder() : old_(fs::current_path()) {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("krovnest-bench-" + std::to_string(rd()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
    platform::Install_Backend(&machine_);
    Start_Up();
  }
  // Uninstalls the backend while machine_ still exists, and leaves the folder before deleting it.
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~BenchFolder() {
    platform::Install_Backend(nullptr);
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  platform::ScriptedBackend& Machine() { return machine_; }

 private:
  fs::path old_, dir_;
  platform::ScriptedBackend machine_;
};

void BM_Print_Users(benchmark::State& state) {
  BenchFolder folder;
  const auto players = static_cast<std::size_t>(state.range(0));
  sample::Write_File("ZILVAR.USR", sample::User_Bytes(players, 7));
  for (auto _ : state) {
    // Queued before the call, since Print_Users runs on this same thread and nobody could type the
    // answer later.
    folder.Machine().Type("Y");  // overwrite the listing from the last round
    Print_Users();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // A player record is 200 bytes, so 1000 players count as 200,000 bytes a round.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 200);
}
BENCHMARK(BM_Print_Users)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Delete_User(benchmark::State& state) {
  BenchFolder folder;
  const auto players = static_cast<std::size_t>(state.range(0));
  const std::string bytes = sample::User_Bytes(players, 7);
  for (auto _ : state) {
    state.PauseTiming();
    // Each delete shortens the file, so every round starts from the full set again, written with
    // the clock stopped.
    sample::Write_File("ZILVAR.USR", bytes);
    UserFile file(kUserFileNames);
    if (file.Open()) state.SkipWithError("open");
    state.ResumeTiming();
    // The index counts from zero: with 1000 players, record 500 goes and 499 follow it.
    if (Delete_User(file, static_cast<int64_t>(players / 2))) state.SkipWithError("delete");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 200);
}
BENCHMARK(BM_Delete_User)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
