// import: records from UTF-8 CSV or JSON into a data file.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/commands.h"

namespace cli {

// The callback registers the options on own and returns three functions that share one Given: a
// check that answers a problem text, empty when there is none, then the import itself, then
// whether data will change, which is false for a dry run.
Command Import_Command() {
  return {"import",
          "read records from UTF-8 CSV or JSON into a data file",
          "puzzles|players FILE|- --append|--replace [--format csv|json] [-n]",
          true,
          true,
          [](CLI::App& own) {
            struct Given {
              std::string What, Input, Format;
              std::string Path;  // Input from where krovnest was started
              bool Append = false, Replace = false, Dry_Run = false;
            };
            // CLI11 keeps references to these members and fills them after this callback has
            // returned, so they live on the heap, and each lambda's copy of g keeps them alive.
            auto g = std::make_shared<Given>();
            own.add_option("file", g->What,
                           "the data file: PUZZLES.FIL (puzzles) or ZILVAR.USR (players)")
                ->type_name("puzzles|players");
            own.add_option("input", g->Input, "the CSV or JSON file, or - for standard input")
                ->type_name("FILE|-");
            own.add_flag("--append", g->Append, "add the records after those there");
            own.add_flag("--replace", g->Replace, "make them the file's only records");
            own.add_option("--format", g->Format,
                           "csv or json (default: json for a name ending in .json, else csv)")
                ->type_name("FORMAT");
            own.add_flag("-n,--dry-run", g->Dry_Run,
                         "check the input, say what would change; change nothing");
            return Parsed{
                [g] {
                  // This comes first because the import dereferences Kind_Named, which is nullptr
                  // for an unknown name.
                  std::string problem = Kind_Problem(g->What);
                  if (!problem.empty()) return problem;
                  if (g->Input.empty()) return std::string("import needs the FILE to read, or -");
                  // Input stays as typed, for the .json test and as the name given to Import.
                  g->Path = Callers_Path(g->Input);
                  // Equal flags mean both or neither, and Append tells which. Past this point
                  // exactly one is set, so Replace alone carries the choice.
                  if (g->Append == g->Replace)
                    return std::string(g->Append ? "give one of --append and --replace, not both"
                                                 : "import needs --append or --replace");
                  if (!g->Format.empty())
                    return Choice_Problem("--format", g->Format, {"csv", "json"});
                  return std::string();
                },
                [g] {
                  const std::string& name = g->Input;
                  // An explicit --format wins. The ending is matched by case, so "a.json" is JSON
                  // but "A.JSON", a bare ".json" and "-" are read as CSV.
                  bool json =
                      g->Format == "json" || (g->Format.empty() && name.size() > 5 &&
                                              name.compare(name.size() - 5, 5, ".json") == 0);
                  return Import(*Kind_Named(g->What), g->Path, name,
                                json ? Format::Json : Format::Csv, g->Replace, g->Dry_Run);
                },
                [g] { return !g->Dry_Run; }};
          },
          "One of --append and --replace is needed."};
}

}  // namespace cli
