// clean: tidy the puzzles' authors, as Clean Puzzles does.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/commands.h"

namespace cli {

Command Clean_Command() {
  return {"clean",
          "tidy the authors of PUZZLES.FIL, as Clean Puzzles does",
          "[-n]",
          true,
          true,
          [](CLI::App& own) {
            // The parser writes into this bool after this lambda has returned, so it lives on the
            // heap and the captured shared pointers keep it alive.
            auto dry = std::make_shared<bool>(false);
            own.add_flag("-n,--dry-run", *dry, "say what would change; change nothing");
            // A dry run answers false to Changes, so no change log is opened for it.
            return Parsed{[] { return std::string(); }, [dry] { return Clean(*dry); },
                          [dry] { return !*dry; }};
          }};
}

}  // namespace cli
