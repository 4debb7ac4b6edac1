// What the terminal backend sends: the whole first frame of the title
// screen, one changed cell, a clock tick, nothing changed. The backend runs
// on a pty whose other end we read and count; bytes are the counters, the
// time is what Present costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/startup.h"
#include "app/title.h"
#include "platform/pc.h"
#include "platform/terminal.h"
#include "pty.h"
#include "tui/screen.h"

namespace {

const char* const kTerms[] = {"xterm-256color", "xterm", "vt100"};

struct Machine {
  bench::Pty pty;
  std::unique_ptr<platform::Backend> backend;
  size_t setup_bytes = 0;

  explicit Machine(const char* term) {
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!pty.Ok()) return;
    backend = platform::Make_Terminal_Backend_On(pty.Slave(), term);
    if (!backend) return;
    platform::Install_Backend(backend.get());
    Start_Up();
    Draw_Title_Screen();
    setup_bytes = pty.Drain();
  }
  ~Machine() {
    backend.reset();
    pty.Drain();
    platform::Install_Backend(nullptr);
  }
};

// The least any terminal could be sent for the screen: the UTF-8 of every
// glyph that is not a blank on black; and how many cells those are.
std::pair<size_t, size_t> Least_Bytes() {
  size_t bytes = 0, cells = 0;
  for (uint16_t cell : platform::Display_Memory) {
    if (cell == 0x0720 || cell == 0x0020) continue;
    char32_t c = platform::Cp437_To_Unicode(static_cast<uint8_t>(cell & 0xFF));
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    ++cells;
  }
  return {bytes, cells};
}

void BM_FirstFrame(benchmark::State& state) {
  const char* term = kTerms[state.range(0)];
  size_t frame = 0, setup = 0;
  std::pair<size_t, size_t> least;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<Machine>(term);
    if (!m->backend) {
      state.SkipWithError("no pty or terminal type");
      return;
    }
    state.ResumeTiming();
    platform::Present();
    state.PauseTiming();
    frame = m->pty.Drain();
    setup = m->setup_bytes;
    least = Least_Bytes();
    m.reset();
    state.ResumeTiming();
  }
  state.SetLabel(term);
  state.counters["frame_bytes"] = static_cast<double>(frame);
  state.counters["setup_bytes"] = static_cast<double>(setup);
  state.counters["glyph_bytes"] = static_cast<double>(least.first);
  state.counters["cells_drawn"] = static_cast<double>(least.second);
  state.counters["bytes_per_cell_drawn"] =
      static_cast<double>(frame) / static_cast<double>(std::max<size_t>(1, least.second));
}
BENCHMARK(BM_FirstFrame)->DenseRange(0, 2)->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_OneCellChange(benchmark::State& state) {
  const char* term = kTerms[state.range(0)];
  Machine m(term);
  if (!m.backend) {
    state.SkipWithError("no pty or terminal type");
    return;
  }
  platform::Present();
  m.pty.Drain();
  size_t bytes = 0, changes = 0;
  bool flip = false;
  for (auto _ : state) {
    // A cell in the middle of the backdrop, in another character and colour.
    flip = !flip;
    Write_At(40, 10, flip ? 15 : 7, flip ? 1 : 0, flip ? "X" : "\xB0");
    platform::Present();
    state.PauseTiming();
    bytes += m.pty.Drain();
    ++changes;
    state.ResumeTiming();
  }
  state.SetLabel(term);
  state.counters["bytes_per_change"] = static_cast<double>(bytes) / static_cast<double>(changes);
}
BENCHMARK(BM_OneCellChange)->DenseRange(0, 2)->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_ClockTick(benchmark::State& state) {
  const char* term = kTerms[state.range(0)];
  Machine m(term);
  if (!m.backend) {
    state.SkipWithError("no pty or terminal type");
    return;
  }
  platform::Present();
  m.pty.Drain();
  size_t bytes = 0, ticks = 0;
  int second = 0;
  for (auto _ : state) {
    // The clock's seconds as they move on (two cells change, or one).
    second = (second + 1) % 60;
    std::string text = "11:59:" + std::string(second < 10 ? "0" : "") + std::to_string(second);
    Fast_Write(Clock_Column, Clock_Row, Attr(Clock_Fore, Clock_Back), text + " a.m.");
    platform::Present();
    state.PauseTiming();
    bytes += m.pty.Drain();
    ++ticks;
    state.ResumeTiming();
  }
  state.SetLabel(term);
  state.counters["bytes_per_tick"] = static_cast<double>(bytes) / static_cast<double>(ticks);
}
BENCHMARK(BM_ClockTick)->DenseRange(0, 2)->Iterations(50)->Unit(benchmark::kMicrosecond);

void BM_NothingChanged(benchmark::State& state) {
  Machine m(kTerms[0]);
  if (!m.backend) {
    state.SkipWithError("no pty or terminal type");
    return;
  }
  platform::Present();
  m.pty.Drain();
  for (auto _ : state) platform::Present();
  state.counters["bytes"] = static_cast<double>(m.pty.Drain());
}
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
