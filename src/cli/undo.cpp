// undo: the content from before the last rebuild of a data file put back
// from its undo record, when what that rebuild wrote is still there.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "common/record_file.h"

namespace cli {
namespace {

// "3", "3-7, 12": record numbers as the editors show them (from 1).
std::string Record_List(const std::vector<int64_t>& records) {
  std::string out;
  // Twenty runs are written out; when a 21st begins, the records from there on are counted singly,
  // not as runs.
  constexpr std::size_t kNamed = 20;  // runs named; the rest counted
  std::size_t runs = 0;
  for (std::size_t k = 0; k < records.size();) {
    // Folding needs ascending numbers. For {2,3,4,5,6,11}, j runs from 0 to 4 and gives "3-7",
    // then k starts at 5 and gives "12". A number that does not follow its neighbour is a run of
    // its own.
    std::size_t j = k;
    while (j + 1 < records.size() && records[j + 1] == records[j] + 1) ++j;
    if (runs++ == kNamed) {
      out += " and " + std::to_string(records.size() - k) + " more";
      break;
    }
    if (!out.empty()) out += ", ";
    out += std::to_string(records[k] + 1);
    if (j > k) out += "-" + std::to_string(records[j] + 1);
    k = j + 1;
  }
  return out;
}

}  // namespace

// Yields kOk only when the content was put back, kNo when no rebuild is kept, and kCannot when the
// record or later writes stand in the way. File errors take their code from Report_Error.
int Undo(const FileKind& kind) {
  using Done = UndoResult::Done;
  RecordFileBase file(kind.Names, kind.Record_Size);
  if (FileError e = file.Open()) return Report_Error(e);
  const std::string undo = Undo_Name(kind.Names);
  UndoResult r;
  {
    // The block ends the life of the Progress object before any result is reported below.
    Progress progress("undoing the last rebuild of " + std::string(kind.Names.Data), 0);
    r = file.Undo();
  }
  (void)file.Close();
  // The file is already closed here, so each return below leaves it closed; r alone decides what
  // is reported.
  if (r.Error) return Report_Error(r.Error);
  const std::string noun(kind.Noun);
  const int64_t size = static_cast<int64_t>(kind.Record_Size);
  switch (r.What) {
    case Done::Nothing:
      Report(kind.Names.Data, "nothing to undo (no rebuild of it is kept in " + undo + ")");
      return kNo;
    case Done::Not_Ours:
      Report(kind.Names.Data, undo + " is " + r.Found.Detail +
                                  ", not an undo record of Krovnest's; nothing was changed");
      return kCannot;
    case Done::Refused:
      Report(kind.Names.Data, std::string(r.Rewritten.size() == 1 ? "record " : "records ") +
                                  Record_List(r.Rewritten) +
                                  (r.Rewritten.size() == 1 ? " was" : " were") +
                                  " written since the last rebuild; undo refused; it is unchanged");
      return kCannot;
    case Done::Undone:
      break;
  }
  // The lengths are in bytes: with 100-byte records, 1200 bytes make 12 records.
  const int64_t before = r.Length_Before / size, after = r.Length_After / size;
  const std::string done = "put back as before its last rebuild (" + Count_Of(before, noun) +
                           " before, " + Count_Of(after, noun) + " now)";
  // The operator and the log get the same words, and only a completed undo reaches the log.
  Tell("undo: " + std::string(kind.Names.Data) + " " + done);
  Log_Line(kind.Names.Data, "undo: " + done);
  return kOk;
}

Command Undo_Command() {
  return {"undo",
          "put back the file as it was before its last rebuild",
          "puzzles|players",
          true,
          true,
          [](CLI::App& own) {
            // CLI11 keeps a reference to the string and fills it while parsing, after this
            // function has returned. The callbacks hold the shared pointer by value, which keeps
            // the string alive. The second one dereferences Kind_Named without a test, so it
            // relies on the first having accepted the name.
            auto what = std::make_shared<std::string>();
            own.add_option("file", *what,
                           "the data file: PUZZLES.FIL (puzzles) or ZILVAR.USR (players)")
                ->type_name("puzzles|players");
            return Parsed{[what] { return Kind_Problem(*what); },
                          [what] { return Undo(*Kind_Named(*what)); }, [] { return true; }};
          }};
}

}  // namespace cli
