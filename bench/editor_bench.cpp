// The record editors: start-up time against the number of records, and the
// bytes sent to a real terminal (the backend on a pty) for each key.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "../tools/sample_data.h"
#include "app/startup.h"
#include "app/title.h"
#include "platform/pc.h"
#include "platform/scripted.h"
#include "platform/terminal.h"
#include "players/editor.h"
#include "pty.h"
#include "puzzles/editor.h"
#include "tui/keys.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder with sample files, the current directory while it lives.
class Folder {
 public:
  Folder(std::size_t puzzles, std::size_t users) {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("krovnest-bench-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    sample::Write_File("PUZZLES.FIL", sample::Puzzle_Bytes(puzzles, 7));
    sample::Write_File("ZILVAR.USR", sample::User_Bytes(users, 8));
  }
  ~Folder() {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

 private:
  fs::path old_, dir_;
};

// From choosing the editor to its first screen, and leaving again.
void BM_EditorStartUp(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  bool players = state.range(1) == 1;
  Folder folder(players ? 10 : n, players ? n : 10);
  platform::ScriptedBackend machine;
  platform::Install_Backend(&machine);
  Start_Up();
  for (auto _ : state) {
    machine.Key(key::kEsc);
    if (players)
      User_Editor();
    else
      Puzzle_Editor();
  }
  platform::Install_Backend(nullptr);
  state.SetLabel(players ? "User Editor" : "Puzzle Editor");
}
BENCHMARK(BM_EditorStartUp)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"records", "players"})
    ->Unit(benchmark::kMicrosecond);

// Bytes on the wire for one key in the puzzle editor: paging (N, P) and
// typing into the Edit form. The editor runs on the terminal backend; a
// second thread types and counts.
void Bytes_Per_Key(benchmark::State& state, bool players, const std::string& keys,
                   const std::string& before, const std::string& after) {
  setenv("LC_ALL", "C.UTF-8", 1);
  Folder folder(200, 200);
  bench::Pty pty;
  if (!pty.Ok()) {
    state.SkipWithError("no pty");
    return;
  }
  auto backend = platform::Make_Terminal_Backend_On(pty.Slave(), "xterm-256color");
  if (!backend) {
    state.SkipWithError("no terminal type");
    return;
  }
  platform::Install_Backend(backend.get());
  Start_Up();
  Draw_Title_Screen();
  std::size_t keyed = 0, bytes = 0, first = 0;
  for (auto _ : state) {
    std::thread typist([&] {
      first = pty.Drain(100);  // the editor's window
      if (!before.empty()) {
        pty.Send(before);
        pty.Drain(100);
      }
      for (char k : keys) {
        pty.Send(std::string(1, k));
        bytes += pty.Drain();
        ++keyed;
      }
      for (char k : after) {  // one at a time: a lone Esc needs its pause
        pty.Send(std::string(1, k));
        pty.Drain(100);
      }
    });
    if (players)
      User_Editor();
    else
      Puzzle_Editor();
    typist.join();
    pty.Drain();
  }
  backend.reset();
  platform::Install_Backend(nullptr);
  state.counters["window_bytes"] = static_cast<double>(first);
  state.counters["bytes_per_key"] =
      static_cast<double>(bytes) / static_cast<double>(keyed ? keyed : 1);
}

void BM_BytesPerKey_PuzzlePaging(benchmark::State& state) {
  Bytes_Per_Key(state, false, "nnnnnnnnnnpppppppppp", "", "\x1b");
}
void BM_BytesPerKey_PuzzleTyping(benchmark::State& state) {
  // E opens the form; type into the first field; Esc ends the form, Esc leaves.
  Bytes_Per_Key(state, false, "abcdefghij", "e", "\x1b\x1b");
}
void BM_BytesPerKey_UserPaging(benchmark::State& state) {
  Bytes_Per_Key(state, true, "nnnnnnnnnnpppppppppp", "", "\x1b");
}
BENCHMARK(BM_BytesPerKey_PuzzlePaging)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerKey_PuzzleTyping)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerKey_UserPaging)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
