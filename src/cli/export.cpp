// export: the records as UTF-8 CSV or JSON.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/commands.h"

namespace cli {

Command Export_Command() {
  return {"export",
          "write the records as UTF-8 CSV or JSON",
          "puzzles|players [--format csv|json] [-o FILE|-]",
          true,
          false,
          [](CLI::App& own) {
            // Shared storage: the parser fills these strings later, and both functions below read
            // the same ones.
            auto what = std::make_shared<std::string>();
            auto format = std::make_shared<std::string>();
            auto output = std::make_shared<std::string>();
            own.add_option("file", *what,
                           "the data file: PUZZLES.FIL (puzzles) or ZILVAR.USR (players)")
                ->type_name("puzzles|players");
            own.add_option("--format", *format, "csv (the default) or json")->type_name("FORMAT");
            own.add_option("-o,--output", *output, "write to FILE (default: standard output)")
                ->type_name("FILE|-");
            // Prepare makes the output path absolute while the starting folder is still current,
            // and stores it back in the shared string, so Run sees the resolved path once the data
            // folder has been entered. An empty path and "-" stay as they are.
            return Parsed{[what, format, output] {
                            *output = Callers_Path(*output);
                            std::string problem = Kind_Problem(*what);
                            // An empty format means the option was not given and is accepted; Run
                            // then falls to CSV. A bad file name is reported before a bad format.
                            if (problem.empty() && !format->empty())
                              problem = Choice_Problem("--format", *format, {"csv", "json"});
                            return problem;
                          },
                          [what, format, output] {
                            // The result is dereferenced unchecked, so Run depends on Prepare
                            // having refused every name but the two kinds.
                            return Export(*Kind_Named(*what),
                                          *format == "json" ? Format::Json : Format::Csv, *output);
                          }};
          }};
}

}  // namespace cli
