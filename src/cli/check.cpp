// check: reads the data files and says what is odd about them; changes nothing.
#include <fcntl.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "cli/text.h"
#include "common/locks.h"
#include "common/record_file.h"
#include "platform/dosfile.h"

namespace dos = platform::dos;
using nlohmann::ordered_json;

namespace cli {
namespace {

// Takes the two characters at "at" as a decimal number and tests it against low and high, both
// included. It does not check the size of s, so In_Form must have made sure of 8 characters first.
bool Digits_In_Range(std::string_view s, std::size_t at, int low, int high) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  // For "07" this is 0 * 10 + 7 = 7, inside 1 to 12 for a month; "13" gives 13 and fails.
  int v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return v >= low && v <= high;
}

// MM-DD-YY and HH:MM:SS, as the editor stamps new records.
bool In_Form(std::string_view s, Form form) {
  if (form == Form::Free) return true;
  // An empty text fails here too, so a record with a blank date or time gets a "form" finding.
  // Past this line the fixed positions 0 to 7 can be read.
  if (s.size() != 8) return false;
  char sep = form == Form::Date ? '-' : ':';
  if (s[2] != sep || s[5] != sep) return false;
  // Each part is held to its own range only, not to the calendar: "02-31-94" passes, "13-01-94"
  // does not.
  if (form == Form::Date)
    return Digits_In_Range(s, 0, 1, 12) && Digits_In_Range(s, 3, 1, 31) &&
           Digits_In_Range(s, 6, 0, 99);
  return Digits_In_Range(s, 0, 0, 23) && Digits_In_Range(s, 3, 0, 59) &&
         Digits_In_Range(s, 6, 0, 59);
}

std::string Utf8(std::string_view cp437) {
  std::string s;
  Append_Cp437_As_Utf8(s, cp437);
  return s;
}

// One oddity. Problem is the fixed key that goes out with --json and that Check compares to pick
// the exit status, so a changed key must be changed there as well.
struct Finding {
  int64_t Record = 0;  // from 1; 0 for the file as a whole
  std::string Field;
  // "over_capacity", "form", "cut_short", "missing", "unreadable", "not_a_file", "in_use", and for
  // what is at the journal's name "journal" (a rebuild's to put back), "journal_torn",
  // "journal_damaged", "journal_misfit", "journal_not_a_file", "journal_foreign".
  std::string Problem;
  std::string Text;  // what the operator reads
  ordered_json Detail = ordered_json::object();
};

// Present and Records keep these defaults when Check_File returns early; each early return leaves
// a finding that says why.
struct FileReport {
  std::string Name;
  bool Present = false;
  int64_t Records = 0;
  std::vector<Finding> Findings;
};

// Walks the whole records only, adding findings in record order, then field order. A read that
// fails ends the walk but keeps what was found before it.
void Look_At_Records(const FileKind& kind, dos::File& file, FileReport& report) {
  const std::size_t size = kind.Record_Size;
  // Whole records to a read of at most 1 MiB: at 100 bytes a record, 10485 of them. The record
  // size must be neither zero nor over 1 MiB, or nothing could be read.
  const std::size_t chunk = (1u << 20) / size;
  std::vector<char> buffer(chunk * size);
  int64_t number = 0;
  Progress progress("checking " + report.Name, report.Records);
  while (number < report.Records) {
    std::size_t want = static_cast<std::size_t>(
        std::min<int64_t>(report.Records - number, static_cast<int64_t>(chunk)));
    std::size_t bytes = 0;
    int err =
        dos::Read_At(file, number * static_cast<int64_t>(size), buffer.data(), want * size, bytes);
    // A short read counts only its whole records: 250 bytes at 100 a record give 2, and the next
    // read starts at offset 200, taking the third record again from its first byte.
    std::size_t got = bytes / size;
    // No error but not one whole record, as when the file has shrunk since it was measured, must
    // end the loop too, since number would never move on. It is told as EIO.
    if (err || got == 0) {
      report.Findings.push_back({0,
                                 "",
                                 "unreadable",
                                 "could not read: " + std::string(std::strerror(err ? err : EIO)),
                                 {}});
      return;
    }
    for (std::size_t i = 0; i < got; ++i) {
      // Raised before use, so findings count records from 1; after the batch it is also the
      // zero-based index of the next record to read.
      ++number;
      const char* rec = buffer.data() + i * size;
      for (const Column& c : kind.Columns) {
        if (c.Type != ColumnType::Text) continue;
        // The first byte of a text field is its length. The cast matters where char is signed: a
        // byte of 200 would otherwise come out negative and pass the capacity test.
        auto length = static_cast<uint8_t>(rec[c.Offset]);
        if (length > c.Size) {
          Finding f{number,
                    std::string(c.Name),
                    "over_capacity",
                    "length byte " + std::to_string(length) + " over the field's " +
                        std::to_string(c.Size),
                    {}};
          // The {} above left Detail a JSON null rather than an object; the first write by key
          // turns it into one.
          f.Detail["length"] = length;
          f.Detail["capacity"] = c.Size;
          report.Findings.push_back(std::move(f));
        }
        // Cut to the capacity so the view stays inside the field. The form test still runs: in an
        // 8-character date field with length byte 12, the first 8 characters are judged, and one
        // field can yield two findings.
        std::string_view text(rec + c.Offset + 1, std::min<std::size_t>(length, c.Size));
        if (!In_Form(text, c.Shape)) {
          // Turned into UTF-8 before it is stored, because the JSON library throws when asked to
          // dump a string that is not valid UTF-8.
          std::string shown = Utf8(text);
          Finding f{number,
                    std::string(c.Name),
                    "form",
                    "\"" + shown + "\" is not in the form " +
                        (c.Shape == Form::Date ? "MM-DD-YY" : "HH:MM:SS"),
                    {}};
          f.Detail["text"] = shown;
          report.Findings.push_back(std::move(f));
        }
      }
    }
    progress.Set(number);
  }
}

// What is at the journal's name, in words and as the "problem" of --json.
Finding Journal_Finding(const std::string& found, std::string_view data, const JournalFinding& f) {
  std::string problem, text;
  switch (f.State) {
    case JournalState::None:
      break;
    case JournalState::Whole:
      problem = "journal";
      text = "a journal left by an interrupted rebuild; the next open puts the old content back";
      break;
    case JournalState::Torn:
      problem = "journal_torn";
      text = "a journal of a rebuild cut short before it changed the file (" + f.Detail +
             "); the next open removes it";
      break;
    case JournalState::Damaged:
      problem = "journal_damaged";
      text = "a journal that is damaged (" + f.Detail + ")";
      break;
    case JournalState::Misfit:
      problem = "journal_misfit";
      text = "a journal that does not fit " + std::string(data) + " (" + f.Detail + ")";
      break;
    case JournalState::Not_A_File:
      problem = "journal_not_a_file";
      text = f.Detail + ", not a journal";
      break;
    case JournalState::Foreign:
      problem = "journal_foreign";
      text = f.Detail;
      break;
  }
  // Whole and Torn are settled by the next open; the other states need a person. None would get
  // this text as well, with an empty problem, so the caller must filter it out.
  if (f.State != JournalState::Whole && f.State != JournalState::Torn)
    text +=
        "; never used, and no rebuild starts while it is there: look at it, then move or "
        "remove it by hand";
  Finding out{0, "", problem, found + ": " + text, {}};
  out.Detail["journal"] = found;
  if (!f.Detail.empty()) out.Detail["reason"] = f.Detail;
  return out;
}

// Judges the journal first, then the data file, so a journal is reported even when the data file
// is missing or cannot be opened. After that come the lock, the length, the records and last the
// leftover bytes.
FileReport Check_File(const FileKind& kind) {
  FileReport report;
  report.Name = std::string(kind.Names.Data);
  // Opened for reading only and not through the record file, whose open
  // may act on a journal: check changes nothing.
  dos::File file;
  int err = dos::Find_Entry(kind.Names.Data).empty() ? ENOENT
                                                     : dos::Open_For_Reading(kind.Names.Data, file);
  // The journal beside the file (beside where a link points), judged
  // against the file as it is: only a whole one that fits is a rebuild's
  // to put back.
  const bool not_plain = err == dos::kNot_A_Plain_File || err == EISDIR;
  const std::string journal = not_plain ? "" : Journal_Path(kind.Names);
  if (!journal.empty()) {
    // Only the name after the last slash is shown; without a slash, rfind gives npos, and npos + 1
    // wraps to 0, which keeps the whole string.
    const std::string found = journal.substr(journal.rfind('/') + 1);
    // Without the data file, judged on its own.
    const JournalFinding f = Inspect_Journal(journal, err == 0 ? &file : nullptr,
                                             static_cast<int64_t>(kind.Record_Size));
    if (f.State != JournalState::None)
      report.Findings.push_back(Journal_Finding(found, kind.Names.Data, f));
  }
  if (err == ENOENT) {
    report.Findings.push_back({0, "", "missing", "not found", {}});
    return report;
  }
  if (not_plain) {
    std::string what = dos::Kind_Of_Entry(dos::Find_Entry(kind.Names.Data), true);
    Finding f{0,
              "",
              "not_a_file",
              "not a plain file" + (what.empty() ? std::string() : " (" + what + ")") +
                  "; the editor and every command refuse it",
              {}};
    if (!what.empty()) f.Detail["kind"] = what;
    report.Findings.push_back(std::move(f));
    return report;
  }
  // Read under the shared lock a listing takes: never a rebuild's half-written file.
  if (!err) {
    // EAGAIN means the wait ran out and gets its own finding, as trying again may help. Any other
    // lock error goes on in err and ends as "unreadable" below.
    const int locked = dos::Lock(file, dos::LockKind::Shared, 0, 0, Lock_Wait());
    if (locked == EAGAIN) {
      report.Findings.push_back({0,
                                 "",
                                 "in_use",
                                 "in use by another program (its lock outlasted the wait); not "
                                 "checked; try again",
                                 {}});
      return report;
    }
    err = locked;
  }
  int64_t length = 0;
  // Measured only once the lock is held, so the record count belongs to the content that is then
  // read.
  if (!err) err = dos::Length(file, length);
  if (err) {
    report.Findings.push_back(
        {0, "", "unreadable", "could not open: " + std::string(std::strerror(err)), {}});
    return report;
  }
  report.Present = true;
  // Rounds down: 1050 bytes at 100 a record are 10 records, and the 50 left over become the
  // "cut_short" finding below. An empty file has 0 records and neither step adds a finding.
  report.Records = length / static_cast<int64_t>(kind.Record_Size);
  Look_At_Records(kind, file, report);
  if (int64_t bytes = length % static_cast<int64_t>(kind.Record_Size)) {
    Finding f{0,
              "",
              "cut_short",
              "ends in a " + std::string(kind.Noun) + " cut short (" + Byte_Count(bytes) + ")",
              {}};
    f.Detail["bytes"] = bytes;
    report.Findings.push_back(std::move(f));
  }
  return report;
}

// A file that was not opened and measured gets no count line, only its findings.
void Print_Text(const FileReport& r) {
  if (r.Present)
    std::printf("%s: %lld records%s\n", r.Name.c_str(), static_cast<long long>(r.Records),
                r.Findings.empty() ? ", nothing found" : "");
  for (const Finding& f : r.Findings) {
    if (f.Record > 0)
      std::printf("%s: record %lld: %s: %s\n", r.Name.c_str(), static_cast<long long>(f.Record),
                  f.Field.c_str(), f.Text.c_str());
    else
      std::printf("%s: %s\n", r.Name.c_str(), f.Text.c_str());
  }
}

ordered_json To_Json(const FileReport& r) {
  ordered_json file;
  file["file"] = r.Name;
  file["present"] = r.Present;
  file["records"] = r.Records;
  ordered_json problems = ordered_json::array();
  for (const Finding& f : r.Findings) {
    ordered_json p;
    if (f.Record > 0) p["record"] = f.Record;
    if (!f.Field.empty()) p["field"] = f.Field;
    p["problem"] = f.Problem;
    // Details are copied in as keys beside the fixed ones, so a detail must not be named "record",
    // "field" or "problem", which it would overwrite, nor "message", which the next line would.
    for (auto& [k, v] : f.Detail.items()) p[k] = v;
    p["message"] = f.Text;
    problems.push_back(std::move(p));
  }
  file["problems"] = std::move(problems);
  return file;
}

}  // namespace

// A null "only" means both files. Kinds are matched by address, so it must point at the very
// object Puzzles() or Players() returns; a copy would match neither and give an empty report.
int Check(const FileKind* only, bool json) {
  std::vector<FileReport> reports;
  for (const FileKind* kind : {&Puzzles(), &Players()})
    if (!only || only == kind) reports.push_back(Check_File(*kind));
  bool found = false;
  for (const auto& r : reports) found = found || !r.Findings.empty();
  if (json) {
    ordered_json out;
    out["found"] = found;
    out["files"] = ordered_json::array();
    for (const auto& r : reports) out["files"].push_back(To_Json(r));
    std::string text = out.dump(2);
    std::printf("%s\n", text.c_str());
  } else {
    for (const auto& r : reports) Print_Text(r);
  }
  // printf may only have filled a buffer, so a full disk or closed output can first show here. A
  // report that did not get out returns kCannot, whatever was found.
  if (std::fflush(stdout) != 0) {
    Report("standard output", std::strerror(errno));
    return kCannot;
  }
  // Not looked at is not an answer: in use means try again later, unreadable could not.
  int status = found ? kNo : kOk;
  for (const auto& r : reports)
    for (const auto& f : r.Findings) {
      // In use wins over unreadable in either order: it overwrites kCannot, and the next test
      // leaves kInUse alone. With one file unreadable and the other locked, the status is kInUse.
      if (f.Problem == "in_use") status = kInUse;
      if (f.Problem == "unreadable" && status != kInUse) status = kCannot;
    }
  return status;
}

Command Check_Command() {
  return {
      "check",
      "report what is odd in the data files; change nothing",
      "[puzzles|players] [--json]",
      true,
      false,
      [](CLI::App& own) {
        // Shared pointers, because the parser fills these values after this lambda has returned,
        // and the two closures in Parsed read them later still. Plain locals would be gone by
        // then.
        auto what = std::make_shared<std::string>();
        auto json = std::make_shared<bool>(false);
        own.add_option(
               "file", *what,
               "the data file: PUZZLES.FIL (puzzles) or ZILVAR.USR (players); both when not given")
            ->type_name("puzzles|players");
        own.add_flag("--json", *json, "the report as JSON");
        // The first closure returns the complaint about the file argument, empty for none; an
        // argument left out is not a problem. The second does the work and returns the exit
        // status.
        return Parsed{[what] { return what->empty() ? std::string() : Kind_Problem(*what); },
                      [what, json] { return Check(Kind_Named(*what), *json); }};
      }};
}

}  // namespace cli
