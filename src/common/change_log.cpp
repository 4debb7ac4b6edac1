/*
 * Builds one text line per change, stamped with time, user and data folder, and hands it to syslog
 * or a replacement sink, then to an optional log file. Open_Change_Log sets the descriptor and
 * name that Log_Change uses, so a caller that wants the file copy opens it first. With no file
 * open the line still goes to the sink or syslog, and Log_Change reports success.
 */
#include "common/change_log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "common/files.h"

namespace {

int g_fd = -1;
std::string g_name;
std::function<void(const std::string&)> g_sink;
bool g_opened_syslog = false;

std::string Now_Iso8601() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  // For a four-digit year this gives 24 characters, 2027-01-02T17:08:36+0100, so the colon below
  // goes in at index 22.
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s(buf, n);
  // +0100 -> +01:00, as ISO 8601 writes an offset beside a time with colons.
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}

std::string User_Name() {
  const uid_t uid = ::getuid();
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

}  // namespace

FileError Open_Change_Log(const std::string& path) {
  Close_Change_Log();
  if (path.empty()) return {};
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0640);
  if (fd < 0) {
    FileError e = File_Failure("open the change log", path, errno);
    if (errno == ELOOP)
      e.Reason = "It is a symbolic link, and the change log is never followed through one";
    e.Outcome = "Nothing was changed.";
    return e;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // EINVAL is passed because fstat may have succeeded and set no errno; a code of 0 would read
    // as no failure.
    FileError e = File_Failure("open the change log", path, EINVAL);
    e.Reason = "It is not a plain file";
    e.Outcome = "Nothing was changed.";
    return e;
  }
  g_fd = fd;
  g_name = path;
  return {};
}

void Close_Change_Log() {
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
  g_name.clear();
}

void Set_Syslog_Sink(std::function<void(const std::string&)> sink) {
  g_sink = std::move(sink);
}

std::string Change_Line(std::string_view file, std::string_view what) {
  return Now_Iso8601() + " " + User_Name() + " " + Data_Folder_Shown() + " " + std::string(file) +
         ": " + std::string(what);
}

std::string Counted_Change(std::string_view what, int64_t changed, int64_t records,
                           std::string_view noun, std::string_view done) {
  // `what` is joined straight to the number, so it brings its own trailing blank. The noun follows
  // `records`, not `changed`: 1 of 250 puzzles.
  return std::string(what) + std::to_string(changed) + " of " + Count_Of(records, noun) + " " +
         std::string(done);
}

FileError Log_Change(std::string_view file, std::string_view what) {
  const std::string line = Change_Line(file, what);
  if (g_sink) {
    g_sink(line);
  } else {
    if (!g_opened_syslog) {
      ::openlog("krovnest", LOG_PID, LOG_USER);
      g_opened_syslog = true;
    }
    ::syslog(LOG_USER | LOG_INFO, "%s", line.c_str());
  }
  if (g_fd < 0) return {};
  const std::string out = line + "\n";
  const ssize_t n = ::write(g_fd, out.data(), out.size());
  if (n == static_cast<ssize_t>(out.size())) return {};
  // A short write sets no errno, so EIO keeps the result from counting as success.
  FileError e = File_Failure("write", g_name, n < 0 ? errno : EIO);
  e.Outcome = "The change was made; its line is missing from the log.";
  return e;
}
