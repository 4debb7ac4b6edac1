#include "cli/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "cli/text.h"
#include "common/change_log.h"
#include "common/files.h"
#include "common/journal.h"
#include "common/locks.h"
#include "platform/ascii.h"

namespace dos = platform::dos;

namespace cli {
namespace {

bool verbose = false;
bool quiet = false;
bool data_on_stdout = false;

void Line_To_Stderr(const std::string& line) {
  // Standard output is buffered; flushing it first keeps earlier lines ahead of this message when
  // both streams go to the same place.
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

void Set_Up_Batch_Files(double lock_wait_seconds) {
  Set_Lock_Wait(std::chrono::milliseconds(static_cast<int64_t>(lock_wait_seconds * 1000)));
  // A rebuild cut short is put back at the next open; with no window to ask
  // in, a file another program wrote to since is left alone and reported.
  Set_Journal_Prompts({[](const JournalMessage& m) {
                         if (quiet) return;
                         // Every line: the last says what to do.
                         std::string line = "krovnest: " + m.Line1;
                         for (const std::string* more : {&m.Line2, &m.Line3})
                           if (!more->empty()) line += " " + *more;
                         Line_To_Stderr(line);
                       },
                       [](const JournalMessage& m) {
                         Line_To_Stderr("krovnest: " + m.Line1 + " " + m.Line2 + " " + m.Line3 +
                                        " (not without the editor's question)");
                         return false;
                       }});
}

void Set_Quiet(bool on) {
  quiet = on;
}

bool Quiet() {
  return quiet;
}

void Set_Verbose(bool on) {
  verbose = on;
}

void Set_Data_On_Stdout(bool on) {
  data_on_stdout = on;
}

void Say(std::string_view text) {
  std::FILE* out = data_on_stdout ? stderr : stdout;
  std::fprintf(out, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void Tell(std::string_view text) {
  if (verbose) Say(text);
}

bool Is_Verbose() {
  return verbose;
}

int Status_Of(const FileError& e) {
  return e.In_Use ? kInUse : kCannot;
}

int Report_Error(const FileError& e) {
  std::string what = e.What();
  if (!what.empty())
    what[0] = static_cast<char>(platform::Lower_Ascii(static_cast<uint8_t>(what[0])));
  std::string line = "krovnest: " + e.File + ": " + e.Reason_Text() + " (" + what + ")";
  if (!e.Outcome.empty()) line += "; " + e.Outcome;
  Line_To_Stderr(line);
  return Status_Of(e);
}

ChangedRecords::ChangedRecords(RebuildReport& report, const FileKind& kind) {
  if (!Is_Verbose()) return;
  // The text a record is known by: a puzzle's text, a player's name.
  const Column& shown = kind.Columns[&kind == &Puzzles() ? 1 : 0];
  report.Each = [this, &shown](int64_t record, const char* bytes) {
    lines_.push_back("  " + std::to_string(record + 1) + " " +
                     Without_Controls(Text_At(bytes, shown)));
  };
}

void ChangedRecords::Tell_Them() const {
  for (const std::string& line : lines_) Tell(line);
}

void Log_Line(std::string_view file, std::string_view what) {
  if (FileError e = Log_Change(file, what)) (void)Report_Error(e);
}

int Report_Open_Failure(const FileError& e, std::string_view name) {
  // A link at the name whose target is gone is there, and said as it is.
  if (e.Code == ENOENT && dos::Find_Entry(name).empty()) {
    Line_To_Stderr("krovnest: " + No_File_Here(name) +
                   " (give the game's folder with -C, or create empty files with `krovnest "
                   "init`)");
    return kCannot;
  }
  return Report_Error(e);
}

void Report(std::string_view file, std::string_view message) {
  Line_To_Stderr("krovnest: " + std::string(file) + ": " + std::string(message));
}

void Report_Partial(std::string_view file, int64_t bytes, std::string_view noun) {
  if (bytes == 0 || quiet) return;
  Report(file, "ends in a " + std::string(noun) + " cut short (" + Byte_Count(bytes) +
                   "); only whole " + std::string(noun) +
                   "s are used, those bytes are kept as they are");
}

// ---- Progress --------------------------------------------------------------

struct Progress::Line {
  Line(std::string w, int64_t t) : What(std::move(w)), Total(t) {}
  const std::string What;
  const int64_t Total;
  std::atomic<int64_t> Done{0};
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Stop = false;

  void Run() {
    using namespace std::chrono;
    auto start = steady_clock::now();
    std::unique_lock<std::mutex> lock(Mutex);
    if (Wake.wait_for(lock, seconds(1), [this] { return Stop; })) return;
    do {
      std::string line = "\rkrovnest: " + What + ": ";
      // The time gone always, and the share done where the amount is known.
      line += std::to_string(duration_cast<seconds>(steady_clock::now() - start).count()) + " s";
      if (Total > 0)
        line += ", " + std::to_string(Done.load(std::memory_order_relaxed) * 100 / Total) + "%";
      line += "\x1b[K";
      (void)dos::Write_All(STDERR_FILENO, line.data(), line.size());
    } while (!Wake.wait_for(lock, milliseconds(250), [this] { return Stop; }));
    const char clear[] = "\r\x1b[K";
    (void)dos::Write_All(STDERR_FILENO, clear, sizeof clear - 1);
  }
};

Progress::Progress(std::string what, int64_t total)
    : line_(std::make_shared<Line>(std::move(what), total)) {
  if (quiet || !::isatty(STDERR_FILENO)) return;
  writing_.emplace();
  // No helper to be had: no progress line, the work goes on.
  if (!writing_->Run([line = line_] { line->Run(); })) writing_.reset();
}

Progress::~Progress() {
  if (!writing_) return;
  {
    std::lock_guard<std::mutex> lock(line_->Mutex);
    line_->Stop = true;
  }
  line_->Wake.notify_all();
  // One still writing to a terminal that does not take it (stopped by ^S)
  // is left to it: it touches only its own line.
  (void)writing_->Wait();
}

void Progress::Set(int64_t done) {
  line_->Done.store(done, std::memory_order_relaxed);
}

}  // namespace cli
