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

#include "common/files.h"
#include "common/journal.h"
#include "common/locks.h"
#include "platform/ascii.h"

namespace dos = platform::dos;

namespace cli {
namespace {

bool verbose = false;
bool data_on_stdout = false;
constexpr std::size_t kBuffer = 1 << 20;

int Write_All(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

void Line_To_Stderr(const std::string& line) {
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

void Set_Verbose(bool on) {
  verbose = on;
}

void Set_Data_On_Stdout(bool on) {
  data_on_stdout = on;
}

void Tell(std::string_view text) {
  if (!verbose) return;
  std::FILE* out = data_on_stdout ? stderr : stdout;
  std::fprintf(out, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void Report_Error(const FileError& e) {
  std::string what = e.What();
  if (!what.empty())
    what[0] = static_cast<char>(platform::Lower_Ascii(static_cast<uint8_t>(what[0])));
  std::string line = "krovnest: " + e.File + ": " + e.Reason_Text() + " (" + what + ")";
  if (!e.Outcome.empty()) line += "; " + e.Outcome;
  Line_To_Stderr(line);
}

int Report_Open_Failure(const FileError& e, std::string_view name) {
  // A link at the name whose target is gone is there, and said as it is.
  if (e.Code == ENOENT && dos::Find_Entry(name).empty()) {
    Line_To_Stderr("krovnest: " + No_File_Here(name) +
                   " (give the game's folder with -C, or create empty files with `krovnest "
                   "init`)");
    return kCannot;
  }
  Report_Error(e);
  return kFailed;
}

void Report(std::string_view file, std::string_view message) {
  Line_To_Stderr("krovnest: " + std::string(file) + ": " + std::string(message));
}

void Report_Partial(std::string_view file, int64_t bytes, std::string_view noun) {
  if (bytes == 0) return;
  Report(file, "ends in a " + std::string(noun) + " cut short (" + Byte_Count(bytes) +
                   "); only whole " + std::string(noun) +
                   "s are used, those bytes are kept as they are");
}

// ---- Output ----------------------------------------------------------------

Output::~Output() {
  if (active_ && !to_stdout_) {
    file_.Close();
    if (!direct_) (void)dos::Remove(temp_);
  }
}

FileError Output::Fail(std::string_view operation, int code) {
  if (active_ && !to_stdout_) {
    file_.Close();
    if (!direct_) (void)dos::Remove(temp_);
  }
  active_ = false;
  FileError e = File_Failure(operation, name_, code);
  if (!to_stdout_) e.Outcome = Unchanged(name_);
  return e;
}

FileError Output::Begin(const std::string& path) {
  name_ = path == "-" ? "standard output" : path;
  to_stdout_ = path == "-";
  buffer_ = std::make_unique<char[]>(kBuffer);
  used_ = 0;
  if (to_stdout_) {
    active_ = true;
    return {};
  }
  // A link at the name stays a link: its target is what gets replaced.
  if (int e = dos::Follow_Links(path, target_)) return Fail("follow the link", e);
  // Only a regular file is replaced: /dev/null, a terminal or a named pipe
  // is written to as it is (renaming over it would put a plain file there).
  struct stat existing;
  if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) return Fail("write", EISDIR);
    int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail("open", errno);
    file_ = dos::File(fd);
    direct_ = true;
    active_ = true;
    return {};
  }
  // The temporary name is made fresh and created exclusively, never through a link.
  std::vector<char> pattern(target_.begin(), target_.end());
  const char suffix[] = ".XXXXXX";
  pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Fail("create a file beside", errno);
  temp_ = pattern.data();
  file_ = dos::File(fd);
  active_ = true;
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = 0666 & ~mask;
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) return Fail("set the permissions of", errno);
  return {};
}

FileError Output::Flush() {
  if (used_ == 0) return {};
  int fd = to_stdout_ ? STDOUT_FILENO : file_.Fd();
  if (int e = Write_All(fd, buffer_.get(), used_)) return Fail("write", e);
  used_ = 0;
  return {};
}

FileError Output::Write(const char* data, std::size_t n) {
  if (!active_) return File_Failure("write", name_, EBADF);
  if (used_ + n > kBuffer) {
    if (FileError e = Flush()) return e;
  }
  if (n >= kBuffer) {
    int fd = to_stdout_ ? STDOUT_FILENO : file_.Fd();
    if (int e = Write_All(fd, data, n)) return Fail("write", e);
    return {};
  }
  std::memcpy(buffer_.get() + used_, data, n);
  used_ += n;
  return {};
}

FileError Output::Commit() {
  if (FileError e = Flush()) return e;
  if (to_stdout_) {
    active_ = false;
    return {};
  }
  // Made again at will, like a listing: renamed without waiting for the disk.
  if (int e = file_.Close()) return Fail("close", e);
  if (direct_) {
    active_ = false;
    return {};
  }
  if (int e = dos::Rename(temp_, target_)) return Fail("rename over", e);
  active_ = false;
  return {};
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
      if (Total > 0)
        line += std::to_string(Done.load(std::memory_order_relaxed) * 100 / Total) + "%";
      else
        line += std::to_string(duration_cast<seconds>(steady_clock::now() - start).count()) + " s";
      line += "\x1b[K";
      (void)Write_All(STDERR_FILENO, line.data(), line.size());
    } while (!Wake.wait_for(lock, milliseconds(250), [this] { return Stop; }));
    const char clear[] = "\r\x1b[K";
    (void)Write_All(STDERR_FILENO, clear, sizeof clear - 1);
  }
};

Progress::Progress(std::string what, int64_t total)
    : line_(std::make_shared<Line>(std::move(what), total)) {
  if (!::isatty(STDERR_FILENO)) return;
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
