/*
 * Turns a failed file operation into the sentences the operator reads, and words counts and
 * unchanged files. File_Failure fills in the code, operation and file; callers add a Reason or
 * Outcome afterwards, and Text joins them all.
 */
#include "common/file_error.h"

#include <cerrno>
#include <cstring>

std::string FileError::What() const {
  return "Could not " + Operation + " " + File;
}

std::string FileError::Text() const {
  std::string s = What() + ": " + Reason_Text() + ".";
  if (!Outcome.empty()) s += " " + Outcome;
  return s;
}

std::string FileError::Reason_Text() const {
  if (!Reason.empty()) return Reason;
  // The file layer's own bound on a write that never came back, not a network's.
  if (Code == ETIMEDOUT) return "A write to the disk did not finish in time";
  return std::strerror(Code);
}

// A `code` of 0 gives a value that tests as no failure, whatever the other fields hold.
FileError File_Failure(std::string_view operation, std::string_view file, int code) {
  FileError e;
  e.Code = code;
  e.Operation = operation;
  e.File = file;
  return e;
}

std::string Unchanged(std::string_view file, std::string_view then) {
  std::string text(file);
  text.append(" is unchanged");
  if (!then.empty()) text.append("; ").append(then);
  return text.append(".");
}

std::string Count_Of(int64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string Byte_Count(int64_t n) {
  return Count_Of(n, "byte");
}
