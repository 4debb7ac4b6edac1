// The change log: one line for every change Krovnest makes to a data file
// (a save, add or delete in an editor, a rebuild, an import, an undo, a
// journal put back), as the tools that manage a system's accounts keep
// one. It goes to syslog (ident "krovnest", facility user) and, when one
// is named (KROVNEST_LOG, --log), appended to a file too. Reads log nothing.
//
//   2027-01-02T17:08:36+01:00 sysop /srv/bbs/zilvar PUZZLES.FIL: sort by title: 12 of 250 puzzles
//   moved
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/file_error.h"

// The file lines are appended to as well, opened now so that a change is
// refused before it is made when its line could not be kept: created 0640
// where there is none, never through a symbolic link, never anything but
// a plain file. Empty: none.
[[nodiscard]] FileError Open_Change_Log(const std::string& path);
void Close_Change_Log();

// Where the lines syslog would get go instead (tests); empty: syslog.
void Set_Syslog_Sink(std::function<void(const std::string& line)> sink);

// One change of `file` (as the operator knows it) in the data folder (the
// current directory): what was done, and which or how many records. Each
// line is one write(); a failed one is returned (the change is made).
FileError Log_Change(std::string_view file, std::string_view what);

// "clean: 3 of 250 puzzles changed": what a rebuild did, counted.
std::string Counted_Change(std::string_view what, int64_t changed, int64_t records,
                           std::string_view noun, std::string_view done);

// The line as it is written, without its end: time, user, folder, file, what.
std::string Change_Line(std::string_view file, std::string_view what);
