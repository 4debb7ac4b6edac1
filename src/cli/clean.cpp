// clean: tidy the puzzles' authors, as Clean Puzzles does.
#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/commands.h"

namespace cli {

Command Clean_Command() {
  return {"clean", "tidy the authors of PUZZLES.FIL, as Clean Puzzles does", "", true,
          [](CLI::App&) {
            return Parsed{[] { return std::string(); }, [] { return Clean(); }};
          }};
}

}  // namespace cli
