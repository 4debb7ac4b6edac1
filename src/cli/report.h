// What every command shares: its messages on standard error, the -v lines,
// a listing or export going to a file or standard output, and progress for
// long work on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kinds.h"
#include "common/file_error.h"
#include "common/listing_file.h"
#include "common/listings.h"
#include "platform/dosfile.h"
#include "platform/threads.h"

namespace cli {

// The exit statuses the manual documents.
inline constexpr int kOk = 0;
inline constexpr int kNo = 1;  // the answer is no: check found something, find matched nothing
inline constexpr int kUsage = 2;
inline constexpr int kCannot = 3;  // a file missing, an I/O error, an input or a rebuild refused
inline constexpr int kInUse = 4;   // a lock another program holds past --wait

// The file layer set for a command without a window: a lock a game node
// holds is waited for this long at most, and what the journal's recovery
// would show or ask goes to standard error (asked: no).
void Set_Up_Batch_Files(double lock_wait_seconds);

// -v: what a command did, on standard output (standard error while standard
// output carries a listing or an export).
void Set_Verbose(bool on);
void Set_Data_On_Stdout(bool on);
void Tell(std::string_view text);
bool Is_Verbose();
// What is said whether -v or not (a dry run's figures): where Tell says it.
void Say(std::string_view text);

// -q: nothing but what failed (no notices, no progress).
void Set_Quiet(bool on);
bool Quiet();

// "krovnest: PUZZLES.FIL: <reason> (could not ...); <outcome>" on standard
// error; answers the exit status it means (kInUse or kCannot).
int Report_Error(const FileError& error);
// The exit status a failure means, without saying it.
int Status_Of(const FileError& error);

// With -v, the records a rebuild changes (or a dry run would), one line
// each by number and first text: gathered as the rebuild counts them into
// `report`, said after the figures.
class ChangedRecords {
 public:
  ChangedRecords(RebuildReport& report, const FileKind& kind);
  void Tell_Them() const;

 private:
  std::vector<std::string> lines_;
};

// A change's line in the change log; a line that could not be written is
// said on standard error (the change is made).
void Log_Line(std::string_view file, std::string_view what);

// A data file that could not be opened, said; answers the status to end
// with. A missing one names the folder it was looked for in and what to do:
// "krovnest: /srv/bbs/zilvar: no PUZZLES.FIL here (give the game's folder
// with -C, or create empty files with `krovnest init`)", kCannot.
int Report_Open_Failure(const FileError& error, std::string_view name);
// "krovnest: <file>: <message>" on standard error.
void Report(std::string_view file, std::string_view message);
// A data file that ends in a record cut short: said once, the work goes on
// (not under -q).
void Report_Partial(std::string_view file, int64_t bytes, std::string_view noun);

// Where a command's listing or export goes: a file written whole beside its
// final name and renamed over it, a device or pipe written through, or
// standard output for "-". Paths are as given (the data folder is not
// searched).
class Output : public ListingFile {
 public:
  [[nodiscard]] FileError Begin(const std::string& path) { return Begin_Path(path); }
  ListingSink Sink() {
    return [this](const char* p, std::size_t n) { return Write(p, n); };
  }
};

// Shows "krovnest: <what>: 3 s, 42%" (the seconds gone, and the share done
// when the amount of work is known) on standard error once the work has
// taken a second, only when standard error is a terminal and not under -q;
// the line goes when it ends. Every long command shows one.
class Progress {
 public:
  Progress(std::string what, int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Set(int64_t done);

 private:
  // Shared with the helper that writes the line: one blocked writing to
  // the terminal (stopped by ^S) is left behind, touching only this.
  struct Line;
  std::shared_ptr<Line> line_;
  std::optional<platform::TaskGroup> writing_;
};

}  // namespace cli
