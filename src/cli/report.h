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

#include "common/file_error.h"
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
inline constexpr int kFailed = 1;  // being replaced by kNo / kCannot / kInUse

// The file layer set for a command without a window: a lock a game node
// holds is waited for this long at most, and what the journal's recovery
// would show or ask goes to standard error (asked: no).
void Set_Up_Batch_Files(double lock_wait_seconds);

// -v: what a command did, on standard output (standard error while standard
// output carries a listing or an export).
void Set_Verbose(bool on);
void Set_Data_On_Stdout(bool on);
void Tell(std::string_view text);

// "krovnest: PUZZLES.FIL: <reason> (could not ...); <outcome>" on standard error.
void Report_Error(const FileError& error);
// A data file that could not be opened, said; answers the status to end
// with. A missing one names the folder it was looked for in and what to do:
// "krovnest: /srv/bbs/zilvar: no PUZZLES.FIL here (give the game's folder
// with -C, or create empty files with `krovnest init`)", kCannot.
int Report_Open_Failure(const FileError& error, std::string_view name);
// "krovnest: <file>: <message>" on standard error.
void Report(std::string_view file, std::string_view message);
// A data file that ends in a record cut short: said once, the work goes on.
void Report_Partial(std::string_view file, int64_t bytes, std::string_view noun);

// A file written whole beside its final name and renamed over it, or
// standard output for "-". Paths are as given (the data folder is not
// searched).
class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  [[nodiscard]] FileError Begin(const std::string& path);
  [[nodiscard]] FileError Write(const char* data, std::size_t n);
  [[nodiscard]] FileError Commit();
  Listing_Sink Sink() {
    return [this](const char* p, std::size_t n) { return Write(p, n); };
  }
  const std::string& Name() const { return name_; }

 private:
  FileError Flush();
  FileError Fail(std::string_view operation, int code);

  std::string name_;  // as given
  std::string target_, temp_;
  platform::dos::File file_;
  bool to_stdout_ = false;
  bool direct_ = false;  // a device or a pipe: written as it stands, never replaced
  bool active_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// Shows "krovnest: <what>: 42%" (or the seconds gone, when the amount of
// work is not known) on standard error once the work has taken a second,
// only when standard error is a terminal; the line goes when it ends.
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
  std::optional<platform::Task_Group> writing_;
};

}  // namespace cli
