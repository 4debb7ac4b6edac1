// list: the plain-text listing, as the menu's List picks write it.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/commands.h"

namespace cli {

Command List_Command() {
  return {"list",
          "write the plain-text listing (PUZZLES.TXT, ZILVUSER.TXT)",
          "puzzles|players [-o FILE|-]",
          true,
          false,
          [](CLI::App& own) {
            // Both strings are shared because CLI11 writes into them after this callback has
            // returned, and the functions in Parsed read them later still.
            auto what = std::make_shared<std::string>();
            auto output = std::make_shared<std::string>();
            own.add_option("file", *what,
                           "the data file: PUZZLES.FIL (puzzles) or ZILVAR.USR (players)")
                ->type_name("puzzles|players");
            own.add_option("-o,--output", *output,
                           "write it to FILE instead, or - for standard output")
                ->type_name("FILE|-");
            // The check must run before the listing: it rewrites output in place to the path List
            // is given, and it rules out the names for which Kind_Named answers nullptr.
            return Parsed{[what, output] {
                            *output = Callers_Path(*output);
                            return Kind_Problem(*what);
                          },
                          [what, output] { return List(*Kind_Named(*what), *output); }};
          }};
}

}  // namespace cli
