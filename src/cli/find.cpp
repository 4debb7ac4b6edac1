// find: the records whose texts hold a text, found by the editors' search.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "cli/text.h"
#include "common/record_search.h"

namespace cli {

// Converts the text to the records' encoding, scans the file under a shared lock and prints
// matches as tab-separated lines or a JSON array. Each match carries its record number and the
// columns that were searched.
int Find(const FileKind& kind, const std::string& text, bool json) {
  // The texts Find looks in: the free texts (not the dates and times).
  std::vector<const Column*> columns;
  std::vector<SearchField> fields;
  for (const Column& c : kind.Columns) {
    if (c.Type != ColumnType::Text || c.Shape != Form::Free) continue;
    // The two lists are filled together: fields tells the scan where to look, columns says what to
    // print for a match.
    columns.push_back(&c);
    fields.push_back({c.Offset, c.Size});
  }
  std::string needle, why;
  // Done before the file is opened, so a text that cannot be converted is refused without taking a
  // lock.
  if (!Utf8_To_Cp437(text, needle, why)) {
    Report(kind.Names.Data, "cannot look for that text: " + why);
    return kCannot;
  }
  RecordFileBase file(kind.Names, kind.Record_Size);
  if (FileError e = file.Open()) return Report_Open_Failure(e, kind.Names.Data);
  // Read under the shared lock list takes: never a rebuild half written.
  if (FileError e = file.Lock_Shared("read")) {
    e.Outcome = "nothing was searched; try again.";
    return Report_Error(e);
  }
  Report_Partial(kind.Names.Data, file.Partial_Bytes(), kind.Noun);
  Set_Data_On_Stdout(true);
  int64_t matches = 0;
  std::string out = json ? "[" : "";
  auto found = [&](int64_t record, const unsigned char* bytes) {
    const char* rec = reinterpret_cast<const char*>(bytes);
    if (json) {
      nlohmann::ordered_json o;
      // The scan counts records from 0, the output from 1.
      o["record"] = record + 1;
      for (const Column* c : columns) o[std::string(c->Name)] = Text_At(rec, *c);
      // matches is raised only further down, so it is still 0 for the first record, which gets no
      // comma before it.
      out += (matches ? ",\n" : "\n") + o.dump();
    } else {
      out += std::to_string(record + 1);
      for (const Column* c : columns) out += "\t" + Text_At(rec, *c);
      out += "\n";
    }
    ++matches;
    // Written out in pieces of a little over 65536 bytes, so many matches do not pile up in
    // memory; the rest follows after the scan.
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
    return true;
  };
  FileError e;
  {
    // The block ends the progress display before the last of the output is written.
    Progress progress("searching " + std::string(kind.Names.Data), 0);
    e = Scan_For_Text(file, fields, needle, {0, file.Record_Count(), found, {}});
  }
  (void)file.Close();
  // Closes the array even after a failed scan. With no match the output is "[]".
  if (json) out += matches ? "\n]\n" : "]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  // Checked only now, so the matches found before a failure are still printed.
  if (e) {
    return Report_Error(e);
  }
  Tell("find: " + Count_Of(matches, kind.Noun) + " found in " + std::string(kind.Names.Data));
  return matches ? kOk : kNo;
}

Command Find_Command() {
  return {"find",
          "print the records whose texts hold TEXT, any case",
          "puzzles|players TEXT [--json]",
          true,
          false,
          [](CLI::App& own) {
            auto what = std::make_shared<std::string>();
            auto text = std::make_shared<std::string>();
            auto json = std::make_shared<bool>(false);
            own.add_option("file", *what,
                           "the data file: PUZZLES.FIL (puzzles) or ZILVAR.USR (players)")
                ->type_name("puzzles|players");
            CLI::Option* given =
                own.add_option("text", *text, "the text to look for")->type_name("TEXT");
            own.add_flag("--json", *json, "the records as JSON");
            return Parsed{[what, given] {
                            std::string problem = Kind_Problem(*what);
                            // Asks whether TEXT was given at all, not whether it is empty. The
                            // option belongs to the parser, so Prepare must be called while the
                            // parser still exists.
                            if (problem.empty() && given->count() == 0)
                              problem = "find needs the TEXT to look for";
                            return problem;
                          },
                          [what, text, json] { return Find(*Kind_Named(*what), *text, *json); }};
          }};
}

}  // namespace cli
